// Most-significant-bit-first bit writer: the mirror of the decoders'
// BitReader. Values of up to 32 bits go into a 64-bit accumulator, which
// leaves four bytes at a time once it holds 32 bits or more, so a put is a
// shift, an or and, every few puts, one four-byte append.
#pragma once
#include <cstdint>
#include <vector>

namespace mv {

class BitWriter {
public:
    // Appends the low `count` bits of value (count 0..32), highest first.
    void put_bits(uint32_t value, uint32_t count) {
        if (count == 0) return;
        uint64_t v = value & (count == 32 ? 0xFFFFFFFFu : ((1u << count) - 1));
        acc_ = (acc_ << count) | v;
        fill_ += count;
        if (fill_ >= 32) {
            fill_ -= 32;
            const uint32_t w = static_cast<uint32_t>(acc_ >> fill_);
            const uint8_t four[4] = {static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16),
                                     static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
            bytes_.insert(bytes_.end(), four, four + 4);
            acc_ &= (uint64_t{1} << fill_) - 1;
        }
    }
    // Pads with zero bits up to the next byte boundary.
    void align_to_byte() {
        if ((fill_ & 7) != 0) put_bits(0, 8 - (fill_ & 7));
    }
    uint64_t bit_count() const { return static_cast<uint64_t>(bytes_.size()) * 8 + fill_; }
    bool aligned() const { return (fill_ & 7) == 0; }
    // The bytes written so far (call align_to_byte first for the tail).
    std::vector<uint8_t>& bytes() {
        while (fill_ >= 8) {
            fill_ -= 8;
            bytes_.push_back(static_cast<uint8_t>(acc_ >> fill_));
        }
        acc_ &= (uint64_t{1} << fill_) - 1;
        return bytes_;
    }
    void clear() {
        bytes_.clear();
        acc_ = 0;
        fill_ = 0;
    }

private:
    std::vector<uint8_t> bytes_;
    uint64_t acc_ = 0;
    uint32_t fill_ = 0;
};

}  // namespace mv
