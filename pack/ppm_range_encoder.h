// The encoder side of the text blocks' carryless range coder
// (unpack/ppm_range_decoder.h): the same low/range arithmetic, shifting out
// the top byte of low wherever the decoder shifts one in. Ending a block
// writes the four bytes of low, which the decoder has already read ahead
// when it decodes the last symbol, so the next block starts right after them.
#pragma once
#include <cstdint>
#include <vector>

namespace mv {

class PpmRangeEncoder {
public:
    static constexpr uint32_t kTop = 1u << 24;
    static constexpr uint32_t kBottom = 1u << 15;

    void start(std::vector<uint8_t>& out) {
        out_ = &out;
        low_ = 0;
        range_ = 0xFFFFFFFFu;
        failed_ = false;
    }
    void encode(uint32_t start, uint32_t size, uint32_t total) {
        range_ /= total;
        // A total above the range cannot be coded (nor decoded); the caller
        // learns it from failed() and codes the data another way.
        if (range_ == 0) {
            failed_ = true;
            range_ = 1;  // keeps normalize() finite; the output is void anyway
        }
        low_ += start * range_;
        range_ *= size;
        normalize();
    }
    void encode_bit(uint32_t bit, uint32_t size0) {
        range_ >>= 14;
        if (bit == 0) {
            range_ *= size0;
        } else {
            low_ += size0 * range_;
            range_ *= (1u << 14) - size0;
        }
        normalize();
    }
    bool failed() const { return failed_; }
    void finish() {
        for (int i = 0; i < 4; ++i) {
            out_->push_back(static_cast<uint8_t>(low_ >> 24));
            low_ <<= 8;
        }
    }

private:
    void normalize() {
        for (;;) {
            if ((low_ ^ (low_ + range_)) >= kTop) {
                if (range_ >= kBottom) break;
                range_ = (0u - low_) & (kBottom - 1);
            }
            out_->push_back(static_cast<uint8_t>(low_ >> 24));
            range_ <<= 8;
            low_ <<= 8;
        }
    }

    std::vector<uint8_t>* out_ = nullptr;
    uint32_t low_ = 0;
    uint32_t range_ = 0;
    bool failed_ = false;
};

}  // namespace mv
