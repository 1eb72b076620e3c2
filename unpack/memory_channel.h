// DataChannels over memory, for the tests, fuzzers and benchmarks that run
// the decoders with no archive underneath: packed bytes from a vector in reads
// of at most chunk_size bytes (-1 once fail_after reads were made), decoded
// bytes collected in a vector (or only counted and touched, so a write from
// outside the decoder's window is still seen by a sanitizer). The module never
// uses it: its channel is the extraction layer's UnpackChannel.
#pragma once
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "unpack/data_channel.h"

namespace mv {

class MemoryChannel : public DataChannel {
public:
    MemoryChannel() = default;
    explicit MemoryChannel(std::vector<uint8_t> packed, uint32_t chunk = UINT32_MAX)
        : input(std::move(packed)), chunk_size(chunk) {}

    int32_t read_packed(uint8_t* buffer, uint32_t count) override {
        if (fail_after >= 0 && reads >= fail_after) return -1;
        ++reads;
        size_t n = pos < input.size() ? input.size() - pos : 0;
        if (n > count) n = count;
        if (n > chunk_size) n = chunk_size;
        if (n) std::memcpy(buffer, input.data() + pos, n);
        pos += n;
        return static_cast<int32_t>(n);
    }

    void write_unpacked(const uint8_t* buffer, uint32_t count) override {
        written += count;
        if (record_writes) writes.push_back(count);
        if (collect_output) {
            output.insert(output.end(), buffer, buffer + count);
            return;
        }
        volatile uint8_t sink = 0;
        for (uint32_t i = 0; i < count; i += 4096) sink = sink ^ buffer[i];
        if (count) sink = sink ^ buffer[count - 1];
    }

    // The next stream (solid runs: one stream per entry); output starts anew.
    void next_input(std::vector<uint8_t> packed) {
        input = std::move(packed);
        pos = 0;
        output.clear();
        writes.clear();
    }

    std::vector<uint8_t> input;
    size_t pos = 0;
    uint32_t chunk_size = UINT32_MAX;
    int fail_after = -1;  // reads that succeed before every read fails (-1: never)
    int reads = 0;
    bool collect_output = true;
    bool record_writes = true;
    uint64_t written = 0;
    std::vector<uint8_t> output;
    std::vector<uint32_t> writes;
};

// The same over buffers the caller owns, for benchmarks that must not time a
// vector's growth: packed bytes from input, decoded bytes into output (room
// bytes; more is counted in written but not copied). reset() rewinds both.
class BufferChannel : public DataChannel {
public:
    void reset(const uint8_t* packed, size_t packed_size, uint8_t* out, size_t out_room) {
        input = packed;
        input_size = packed_size;
        pos = 0;
        output = out;
        room = out_room;
        written = 0;
    }
    int32_t read_packed(uint8_t* buffer, uint32_t count) override {
        size_t n = input_size - pos < count ? input_size - pos : count;
        if (n) std::memcpy(buffer, input + pos, n);
        pos += n;
        return static_cast<int32_t>(n);
    }
    void write_unpacked(const uint8_t* buffer, uint32_t count) override {
        size_t n = room - (written < room ? written : room);
        if (n > count) n = count;
        if (n) std::memcpy(output + written, buffer, n);
        written += count;
    }

    const uint8_t* input = nullptr;
    size_t input_size = 0;
    size_t pos = 0;
    uint8_t* output = nullptr;
    size_t room = 0;
    size_t written = 0;
};

}  // namespace mv
