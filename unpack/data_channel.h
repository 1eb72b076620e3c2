// The decoders' only input and output. The extraction layer's UnpackChannel
// implements it over archive files; tests, fuzzers and benchmarks implement it
// over memory, so the decoders run with no file, OS or UI underneath.
#pragma once
#include <cstdint>

namespace mv {

class DataChannel {
public:
    virtual ~DataChannel() = default;
    // Up to count packed bytes into buffer: bytes read, 0 at the end of the
    // entry's data, -1 on failure (decoders treat -1 as the end of input).
    // Callers ask for multiples of 16 and leave room for the count rounded up
    // to 16 (decryption works on whole cipher blocks).
    virtual int32_t read_packed(uint8_t* buffer, uint32_t count) = 0;
    // Decoded bytes out.
    virtual void write_unpacked(const uint8_t* buffer, uint32_t count) = 0;
};

}  // namespace mv
