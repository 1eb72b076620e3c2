// Filter records of the LZ stream: a filter definition (by number) or a
// pending application of one to a stretch of the window, and the reader of
// the record bytes with their variable-length numbers.
#pragma once
#include <cstdint>

#include "unpack/filter_program.h"

namespace mv {

struct FilterRecord {
    uint32_t filter_start = 0;   // window position of the block
    uint32_t filter_length = 0;
    uint32_t exec_count = 0;
    bool next_window = false;    // the block lies beyond what the next flush writes
    FilterProgram program;
};

// Most-significant-bit-first reader over the bytes of one record. Bits past
// the record's end read as zero, and overrun() tells that a field reached
// past it, so a record too short for its own fields is refused.
class RecordReader {
public:
    RecordReader(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}

    uint32_t peek16() const {
        uint32_t v = (byte_at(bit_pos_ >> 3) << 16) | (byte_at((bit_pos_ >> 3) + 1) << 8) |
                     byte_at((bit_pos_ >> 3) + 2);
        return (v >> (8 - (bit_pos_ & 7))) & 0xFFFF;
    }
    void skip_bits(uint32_t n) { bit_pos_ += n; }
    // n = 1..16 bits as an unsigned number.
    uint32_t read_bits(uint32_t n) {
        uint32_t v = peek16() >> (16 - n);
        skip_bits(n);
        return v;
    }
    // The variable-length number of records and programs.
    uint32_t read_number();

    bool overrun() const { return bit_pos_ > static_cast<uint64_t>(size_) * 8; }
    // Bits left before the record's end.
    uint64_t bits_left() const {
        uint64_t total = static_cast<uint64_t>(size_) * 8;
        return bit_pos_ >= total ? 0 : total - bit_pos_;
    }

private:
    uint32_t byte_at(uint64_t i) const { return i < size_ ? data_[i] : 0; }
    const uint8_t* data_;
    uint32_t size_;
    uint64_t bit_pos_ = 0;
};

}  // namespace mv
