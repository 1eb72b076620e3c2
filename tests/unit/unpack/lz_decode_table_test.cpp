// The direct lookup of short codes must agree with the limit/first search
// for every input, also for damaged sets of code lengths.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "unpack/decode_table.h"

namespace mv {
namespace {

void expect_lookup_matches_search(const uint8_t* lengths, uint32_t n) {
    DecodeTable t;
    build_decode_table(lengths, n, t);
    for (uint32_t bits = 0; bits < 65536; ++bits) {
        uint32_t fast_length = 0, slow_length = 0;
        uint32_t fast = t.decode(bits, fast_length);
        uint32_t slow = t.decode_slow(bits, slow_length, 1);
        ASSERT_EQ(fast, slow) << "bits " << bits;
        ASSERT_EQ(fast_length, slow_length) << "bits " << bits;
        ASSERT_LT(fast, n);
    }
}

TEST(LzDecodeTable, CanonicalCodesDecodeToTheirSymbols) {
    // Lengths 2, 2, 3, 3, 3, 0, 3: codes 00, 01, 100, 101, 110, -, 111.
    const uint8_t lengths[7] = {2, 2, 3, 3, 3, 0, 3};
    DecodeTable t;
    build_decode_table(lengths, 7, t);
    struct Case {
        uint32_t top_bits, width, symbol;
    } cases[] = {{0b00, 2, 0}, {0b01, 2, 1}, {0b100, 3, 2}, {0b101, 3, 3}, {0b110, 3, 4}, {0b111, 3, 6}};
    for (const Case& c : cases) {
        uint32_t length = 0;
        EXPECT_EQ(t.decode((c.top_bits << (16 - c.width)) | 0x1234 >> c.width, length), c.symbol);
        EXPECT_EQ(length, c.width);
    }
}

TEST(LzDecodeTable, LongCodesAndLengthsModulo16) {
    // One code of each length 1..15 and the 16 + 15 form of a length 15.
    uint8_t lengths[17];
    for (uint32_t i = 0; i < 15; ++i) lengths[i] = static_cast<uint8_t>(i + 1);
    lengths[15] = 31;  // taken modulo 16: 15
    lengths[16] = 0;
    DecodeTable t;
    build_decode_table(lengths, 17, t);
    uint32_t length = 0;
    EXPECT_EQ(t.decode(0x0000, length), 0u);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(t.decode(0xFFFE, length), 15u);  // 111111111111111: the last length-15 code
    EXPECT_EQ(length, 15u);
    EXPECT_EQ(t.decode(0xFFFC, length), 14u);  // 111111111111110
    EXPECT_EQ(length, 15u);
    expect_lookup_matches_search(lengths, 17);
}

TEST(LzDecodeTable, LookupMatchesSearchOnRandomAndDamagedLengths) {
    std::mt19937 rng(7);
    const uint32_t sizes[] = {20, 17, 28, 60, 299};
    for (int round = 0; round < 40; ++round) {
        uint32_t n = sizes[round % 5];
        uint8_t lengths[299];
        // Rounds alternate between sparse (under-subscribed) and dense
        // (over-subscribed) random lengths; every few an empty table.
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t r = rng();
            lengths[i] = round % 7 == 6 ? 0 : static_cast<uint8_t>(round & 1 ? r % 16 : (r % 3 ? 0 : r % 16));
        }
        expect_lookup_matches_search(lengths, n);
    }
}

}  // namespace
}  // namespace mv
