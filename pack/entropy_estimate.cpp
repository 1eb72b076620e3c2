// See entropy_estimate.h. log2 is an integer's top bit plus a table of the
// fraction over the next twelve bits, the table made by repeated squaring in
// fixed point (no floating point, so no library's rounding enters).
#include "pack/entropy_estimate.h"

#include <algorithm>

namespace mv {

namespace {

constexpr uint32_t kFractionBits = 12;

struct FractionTable {
    uint32_t q16[(1u << kFractionBits) + 1];
    FractionTable() {
        for (uint32_t i = 0; i <= (1u << kFractionBits); ++i) {
            // m = 1 + i / 4096 with 1.0 = 2^30; each squaring gives one bit of
            // log2(m): m^2 >= 2 means the bit is 1 (and m^2 is halved).
            uint64_t m = static_cast<uint64_t>((1u << kFractionBits) + i) << (30 - kFractionBits);
            uint32_t bits = 0;
            for (uint32_t b = 0; b < 16; ++b) {
                m = (m * m) >> 30;
                bits <<= 1;
                if (m >= (uint64_t{2} << 30)) {
                    m >>= 1;
                    bits |= 1;
                }
            }
            q16[i] = bits;
        }
    }
};

const FractionTable& fraction_table() {
    static const FractionTable table;
    return table;
}

}  // namespace

uint32_t log2_q16(uint32_t x) {
    if (x == 0) return 0;
    const uint32_t top = 31 - static_cast<uint32_t>(__builtin_clz(x));
    const uint32_t frac = top >= kFractionBits ? (x >> (top - kFractionBits)) & ((1u << kFractionBits) - 1)
                                              : (x << (kFractionBits - top)) & ((1u << kFractionBits) - 1);
    return (top << 16) + fraction_table().q16[frac];
}

namespace {

// log2 of a count total in 1/65536 bits; a total beyond 32 bits is scaled
// down first, and the shift it took is given back.
uint64_t log2_q16_of_total(uint64_t total, uint32_t* shift) {
    *shift = 0;
    while ((total >> *shift) > 0xFFFFFFFFu) ++*shift;
    return log2_q16(static_cast<uint32_t>(total >> *shift)) + (uint64_t{*shift} << 16);
}

}  // namespace

uint64_t entropy_bits_q16(const uint32_t* counts, uint32_t n) {
    uint64_t total = 0, sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t c = counts[i];
        if (c == 0) continue;
        total += c;
        sum += static_cast<uint64_t>(c) * log2_q16(c);
    }
    if (total == 0) return 0;
    // total fits 32 bits for every block the coder makes (at most 2^18
    // tokens); larger totals are scaled to keep the product in range.
    uint32_t shift = 0;
    const uint64_t log_total = log2_q16_of_total(total, &shift);
    const uint64_t whole = total * log_total;
    return whole > sum ? whole - sum : 0;
}

uint32_t table_bits_estimate(const uint32_t* counts, uint32_t n) {
    uint32_t bits = 0;
    bool in_gap = false;
    for (uint32_t i = 0; i < n; ++i) {
        if (counts[i] != 0) {
            bits += 4;
            in_gap = false;
        } else if (!in_gap) {
            bits += 8;
            in_gap = true;
        }
    }
    return bits;
}

void entropy_prices(const uint32_t* counts, uint32_t n, uint32_t max_bits, int32_t* prices) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < n; ++i) total += counts[i];
    uint32_t shift = 0;
    const int64_t log_total = static_cast<int64_t>(log2_q16_of_total(total, &shift));
    const int64_t cap = static_cast<int64_t>(max_bits) << 4;
    for (uint32_t i = 0; i < n; ++i) {
        const int64_t bits = log_total - static_cast<int64_t>(log2_q16(counts[i] >> shift < 1 ? 1 : counts[i] >> shift));
        // 1/16 bit, at least one bit: no code is shorter than that.
        prices[i] = static_cast<int32_t>(std::clamp<int64_t>((bits + 2048) >> 12, 16, cap));
    }
}

}  // namespace mv
