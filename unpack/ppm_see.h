// Secondary escape estimation: an adaptive estimate of the escape frequency
// for a context class (symbol counts, masked counts, recent history). The
// sum is a scaled running mean; its shift grows from 3 to 7 as the context
// class gathers statistics, so early estimates adapt fast.
#pragma once
#include <cstdint>

namespace mv {

constexpr unsigned kPpmSeePeriodBits = 7;

struct PpmSee {
    uint16_t sum;
    uint8_t shift;
    uint8_t count;

    void init(unsigned initial) {
        shift = kPpmSeePeriodBits - 4;
        sum = static_cast<uint16_t>(initial << shift);
        count = 4;
    }
    // The escape frequency to code with; the estimate gives up that much.
    uint32_t take_mean() {
        const uint32_t r = static_cast<uint32_t>(sum >> shift);
        sum = static_cast<uint16_t>(sum - r);
        return r + (r == 0);
    }
    // After a symbol was found: the estimate's period lengthens over time.
    void update() {
        if (shift < kPpmSeePeriodBits && --count == 0) {
            sum = static_cast<uint16_t>(sum << 1);
            count = static_cast<uint8_t>(3 << shift++);
        }
    }
};

}  // namespace mv
