// Most-significant-bit-first view of a 32768-byte input buffer. It never
// refills itself: its owner keeps byte_pos far enough from the end that the
// three bytes peek16 looks at are inside the buffer.
#pragma once
#include <cstdint>

#include "common/allocation_hook.h"

namespace mv {

class BitReader {
public:
    static constexpr int32_t kBufferSize = 32768;

    bool ok() const { return static_cast<bool>(buffer_); }
    uint8_t* buffer() { return buffer_.get(); }
    const uint8_t* buffer() const { return buffer_.get(); }

    uint32_t peek16() const {
        const uint8_t* p = buffer_.get() + byte_pos;
        uint32_t v = (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
        return (v >> (8 - bit_pos)) & 0xFFFF;
    }
    void skip_bits(int32_t n) {
        int32_t t = n + bit_pos;
        byte_pos += t >> 3;
        bit_pos = t & 7;
    }

    int32_t byte_pos = 0;
    int32_t bit_pos = 0;

    // Bytes behind the buffer's end that are always readable (zero at first),
    // so that a peek at the last valid position, or a whole-word load a few
    // bytes past it by a decoder that checks its position once per symbol,
    // never leaves the allocation.
    static constexpr int32_t kSlack = 64;

private:
    FixedBlock<kBufferSize + kSlack, MemoryPurpose::LzInput> buffer_;
};

}  // namespace mv
