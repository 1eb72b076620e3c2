// Most-significant-bit-first bit writer: the mirror of the decoders'
// BitReader. Values of up to 32 bits go into a 64-bit accumulator and leave
// as whole bytes, so a put is a shift, an or and at most four byte stores.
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
        while (fill_ >= 8) {
            fill_ -= 8;
            bytes_.push_back(static_cast<uint8_t>(acc_ >> fill_));
        }
        acc_ &= (1u << fill_) - 1;
    }
    // Pads with zero bits up to the next byte boundary.
    void align_to_byte() {
        if (fill_ != 0) put_bits(0, 8 - fill_);
    }
    uint64_t bit_count() const { return static_cast<uint64_t>(bytes_.size()) * 8 + fill_; }
    bool aligned() const { return fill_ == 0; }
    // The bytes written so far (call align_to_byte first for the tail).
    std::vector<uint8_t>& bytes() { return bytes_; }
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
