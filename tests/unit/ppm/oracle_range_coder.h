// Test-only range coder of the python3-ppmd package (as its documentation of
// the stream describes it): a byte 0 first, then a range coder with carry
// propagation that keeps range >= 2^24. Driving our model with it lets the
// tests compare our model with that independent implementation, stream for
// stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mv::test {

// Decodes by keeping code_ relative to the bottom of the current range, so no separate low value
// is needed. A symbol takes get_threshold, then decode; a binary choice takes decode_bit alone.
// None of these refills the range, so the caller must run normalize before the next step.
class OracleRangeDecoder {
public:
    OracleRangeDecoder(const uint8_t* data, size_t size) : data_(data), size_(size) {
        // Five bytes pass through a 32-bit code_, so the leading zero byte is shifted out and the
        // next four remain.
        for (int i = 0; i < 5; ++i) code_ = (code_ << 8) | next_byte();
    }
    uint32_t get_threshold(uint32_t total) {
        // The divided range_ stays in place as the size of one count, and decode relies on it.
        // With 1000 per count, start 3 and size 2 take 3000 off code_ and leave a range of 2000.
        range_ /= total;
        if (range_ == 0) return 0xFFFFFFFFu;
        return code_ / range_;
    }
    void decode(uint32_t start, uint32_t size) {
        code_ -= start * range_;
        range_ *= size;
    }
    uint32_t decode_bit(uint32_t size0) {
        // size0 is the share of bit 0 out of 16384, so 8192 splits the range about in half.
        const uint32_t bound = (range_ >> 14) * size0;
        if (code_ < bound) {
            range_ = bound;
            return 0;
        }
        code_ -= bound;
        range_ -= bound;
        return 1;
    }
    void normalize() {
        while (range_ < (1u << 24)) {
            code_ = (code_ << 8) | next_byte();
            range_ <<= 8;
        }
    }
    size_t position() const { return pos_; }

private:
    // Past the end, zeros are supplied and pos_ stays at size_.
    uint8_t next_byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    uint32_t range_ = 0xFFFFFFFFu;
    uint32_t code_ = 0;
};

// Writes to the caller's vector, which must outlive the encoder, and normalizes after each step by
// itself. flush must come last, as it pushes out the bytes still held back.
class OracleRangeEncoder {
public:
    explicit OracleRangeEncoder(std::vector<uint8_t>& out) : out_(out) {}
    void encode(uint32_t start, uint32_t size, uint32_t total) {
        range_ /= total;
        low_ += static_cast<uint64_t>(start) * range_;
        range_ *= size;
        normalize();
    }
    void encode_bit(uint32_t bit, uint32_t size0) {
        const uint32_t bound = (range_ >> 14) * size0;
        if (bit == 0) {
            range_ = bound;
        } else {
            low_ += bound;
            range_ -= bound;
        }
        normalize();
    }
    void flush() {
        for (int i = 0; i < 5; ++i) shift_low();
    }

private:
    void normalize() {
        while (range_ < (1u << 24)) {
            range_ <<= 8;
            shift_low();
        }
    }
    void shift_low() {
        // A top byte of 0xFF without a carry is only counted, since a later carry could still
        // change it. With a carry, a cached 0x12 and two waiting 0xFF bytes come out as 0x13,
        // 0x00, 0x00.
        if (static_cast<uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
            uint8_t carry = static_cast<uint8_t>(low_ >> 32);
            uint8_t temp = cache_;
            do {
                out_.push_back(static_cast<uint8_t>(temp + carry));
                temp = 0xFF;
            } while (--cache_size_ != 0);
            cache_ = static_cast<uint8_t>(static_cast<uint32_t>(low_) >> 24);
        }
        ++cache_size_;
        low_ = static_cast<uint32_t>(low_) << 8;
    }
    std::vector<uint8_t>& out_;
    uint64_t low_ = 0;
    uint32_t range_ = 0xFFFFFFFFu;
    uint8_t cache_ = 0;
    // Starting at 1 with a zero cache_ makes the first shift emit the stream's leading zero byte.
    uint64_t cache_size_ = 1;
};

}  // namespace mv::test
