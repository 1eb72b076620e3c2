// The encoder's code tables and Huffman codes against the rules the decoder
// applies: every value maps to the code whose range holds it, lengths stay
// within 15 bits and form a complete prefix code, and the canonical codes
// are the ones the decoder's limit/first rule assigns.
#include <gtest/gtest.h>

#include <random>

#include "pack/huffman_builder.h"
#include "pack/lz_codes.h"

namespace mv {
namespace {

using namespace lzcodes;

TEST(LzCodes, EveryValueMapsToTheCodeThatHoldsIt) {
    for (uint32_t v = 0; v < kWindowSize; ++v) {
        uint32_t c = distance_code(v);
        ASSERT_LT(c, 60u);
        ASSERT_GE(v, kDistance.base[c]) << v;
        ASSERT_LT(v - kDistance.base[c], 1u << kDistance.bits[c]) << v;
    }
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t c = length_code(v);
        ASSERT_LT(c, 28u);
        EXPECT_GE(v, kLengthBase[c]);
        EXPECT_LT(v - kLengthBase[c], 1u << kLengthBits[c]);
        uint32_t s = short_code(v);
        ASSERT_LT(s, 8u);
        EXPECT_GE(v, kShortBase[s]);
        EXPECT_LT(v - kShortBase[s], 1u << kShortBits[s]);
    }
    // The landmarks of the distance table.
    EXPECT_EQ(kDistance.base[32], 65536u);
    EXPECT_EQ(kDistance.base[34], 131072u);
    EXPECT_EQ(kDistance.base[47], 983040u);
    EXPECT_EQ(kDistance.base[48], 1048576u);
    EXPECT_EQ(kDistance.base[59], 3932160u);
    EXPECT_EQ(kDistance.bits[59], 18);
}

// Decodes a code word with the decoder's rule (limit/first on 16 bits).
int decode_with_limits(const uint8_t* lengths, uint32_t n, uint32_t word16) {
    uint32_t count[16] = {}, limit[16] = {}, first[16] = {};
    for (uint32_t i = 0; i < n; ++i) ++count[lengths[i] & 15];
    count[0] = 0;
    uint32_t v = 0;
    for (uint32_t l = 1; l < 16; ++l) {
        v = 2 * (v + count[l]);
        limit[l] = std::min<uint32_t>(v << (15 - l), 0xFFFF);
        first[l] = first[l - 1] + count[l - 1];
    }
    std::vector<uint32_t> next(first, first + 16), list(n);
    for (uint32_t i = 0; i < n; ++i) {
        if (lengths[i]) list[next[lengths[i]]++] = i;
    }
    uint32_t b = word16 & 0xFFFE, l = 1;
    while (l < 15 && b >= limit[l]) ++l;
    uint32_t k = first[l] + ((b - limit[l - 1]) >> (16 - l));
    if (k >= n) k = 0;
    return static_cast<int>(list[k]);
}

void check_code(const std::vector<uint32_t>& counts) {
    const uint32_t n = static_cast<uint32_t>(counts.size());
    std::vector<uint8_t> lengths(n);
    build_code_lengths(counts.data(), n, 15, lengths.data());
    uint32_t used = 0;
    uint64_t kraft = 0;
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(lengths[i] == 0, counts[i] == 0) << i;
        EXPECT_LE(lengths[i], 15);
        if (lengths[i]) {
            ++used;
            kraft += 1ull << (15 - lengths[i]);
        }
    }
    EXPECT_EQ(kraft, used >= 2 ? 1ull << 15 : used == 1 ? 1ull << 14 : 0);  // complete, or one 1-bit code
    std::vector<uint16_t> codes(n);
    build_canonical_codes(lengths.data(), n, codes.data());
    for (uint32_t i = 0; i < n; ++i) {
        if (!lengths[i]) continue;
        // The code word, left-justified, followed by any bits.
        uint32_t tail = (0x5A5Au >> lengths[i]) & ((1u << (16 - lengths[i])) - 1);
        uint32_t word = (static_cast<uint32_t>(codes[i]) << (16 - lengths[i])) | tail;
        EXPECT_EQ(decode_with_limits(lengths.data(), n, word), static_cast<int>(i)) << i;
    }
}

TEST(LzHuffmanBuilder, CodesDecodeBackUnderTheLimit) {
    check_code({5});
    check_code({0, 0, 7, 0});
    check_code({1, 1});
    check_code(std::vector<uint32_t>(299, 10));
    // Fibonacci counts would give a 40-bit code unlimited; the limit holds.
    std::vector<uint32_t> fib(40);
    fib[0] = fib[1] = 1;
    for (size_t i = 2; i < fib.size(); ++i) fib[i] = fib[i - 1] + fib[i - 2];
    check_code(fib);
    std::mt19937 rng(9);
    for (int t = 0; t < 200; ++t) {
        std::vector<uint32_t> c(t % 3 == 0 ? 20 : 299);
        for (auto& x : c) x = (rng() % 4 == 0) ? 0 : (rng() % 3 == 0 ? rng() % 100000 : rng() % 5);
        check_code(c);
    }
}

TEST(LzHuffmanBuilder, EqualCountsGiveEqualLengths) {
    std::vector<uint32_t> counts(256, 77);
    std::vector<uint8_t> lengths(256);
    build_code_lengths(counts.data(), 256, 15, lengths.data());
    for (uint8_t l : lengths) EXPECT_EQ(l, 8);
    std::vector<uint32_t> none(17, 0);
    build_code_lengths(none.data(), 17, 15, lengths.data());
    for (int i = 0; i < 17; ++i) EXPECT_EQ(lengths[i], 0);
}

}  // namespace
}  // namespace mv
