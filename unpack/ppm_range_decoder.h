// The text blocks' range decoder: a carryless coder that keeps low, code and
// range as 32-bit values and never propagates a carry. When the interval's
// top bytes differ but the range has shrunk below 2^15, the range is cut to
// the next 2^15 boundary so the top byte can be shifted out. Bytes come from
// the LZ decoder's input (PpmInput), which never fails: past the end it
// yields filler, and the model's checks end the block.
#pragma once
#include <cstdint>

#include "unpack/ppm_input.h"

namespace mv {

class PpmRangeDecoder {
public:
    static constexpr uint32_t kTop = 1u << 24;
    static constexpr uint32_t kBottom = 1u << 15;

    void start(PpmInput& input) {
        input_ = &input;
        low_ = 0;
        code_ = 0;
        range_ = 0xFFFFFFFFu;
        for (int i = 0; i < 4; ++i) code_ = (code_ << 8) | input.next_byte();
    }

    uint32_t get_threshold(uint32_t total) {
        range_ /= total;
        if (range_ == 0) return 0xFFFFFFFFu;
        return (code_ - low_) / range_;
    }
    void decode(uint32_t start, uint32_t size) {
        low_ += start * range_;
        range_ *= size;
    }
    // A binary decision on a 14-bit scale: 0 with probability size0 / 2^14.
    uint32_t decode_bit(uint32_t size0) {
        range_ >>= 14;
        const uint32_t bound = range_ * size0;
        if (code_ - low_ < bound) {
            range_ = bound;
            return 0;
        }
        low_ += bound;
        range_ *= kBinTotal - size0;
        return 1;
    }
    void normalize() {
        for (;;) {
            if ((low_ ^ (low_ + range_)) >= kTop) {
                if (range_ >= kBottom) break;
                range_ = (0u - low_) & (kBottom - 1);
            }
            code_ = (code_ << 8) | input_->next_byte();
            range_ <<= 8;
            low_ <<= 8;
        }
    }

private:
    static constexpr uint32_t kBinTotal = 1u << 14;
    PpmInput* input_ = nullptr;
    uint32_t low_ = 0;
    uint32_t code_ = 0;
    uint32_t range_ = 0;
};

}  // namespace mv
