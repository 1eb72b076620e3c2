// Most-significant-bit-first bit writer: the mirror of the decoders'
// BitReader. Values of up to 32 bits go into a 64-bit accumulator, which
// leaves four bytes at a time once it holds 32 bits or more, stored straight
// into a buffer kept with room to spare, so a put is a shift, an or and,
// every few puts, one four-byte store.
#pragma once
#include <cstdint>
#include <cstring>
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
            if (size_ + 4 > bytes_.size()) bytes_.resize(bytes_.size() < 4096 ? 4096 : 2 * bytes_.size());
            const uint8_t four[4] = {static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16),
                                     static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
            std::memcpy(bytes_.data() + size_, four, 4);
            size_ += 4;
            acc_ &= (uint64_t{1} << fill_) - 1;
        }
    }
    // Pads with zero bits up to the next byte boundary.
    void align_to_byte() {
        if ((fill_ & 7) != 0) put_bits(0, 8 - (fill_ & 7));
    }
    uint64_t bit_count() const { return static_cast<uint64_t>(size_) * 8 + fill_; }
    bool aligned() const { return (fill_ & 7) == 0; }
    // The bytes written so far (call align_to_byte first for the tail).
    std::vector<uint8_t>& bytes() {
        bytes_.resize(size_);
        while (fill_ >= 8) {
            fill_ -= 8;
            bytes_.push_back(static_cast<uint8_t>(acc_ >> fill_));
        }
        size_ = bytes_.size();
        acc_ &= (uint64_t{1} << fill_) - 1;
        return bytes_;
    }
    void clear() {
        bytes_.clear();
        size_ = 0;
        acc_ = 0;
        fill_ = 0;
    }

private:
    std::vector<uint8_t> bytes_;  // the first size_ bytes are written
    size_t size_ = 0;
    uint64_t acc_ = 0;
    uint32_t fill_ = 0;
};

}  // namespace mv
