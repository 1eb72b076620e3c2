// The encoder's entropy estimates: the fixed-point log2 they rest on, the
// size of a set of counts under an ideal code (checked against the Huffman
// codes the coder really builds), and the prices a parser weighs with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "pack/entropy_estimate.h"
#include "pack/huffman_builder.h"

namespace mv {
namespace {

TEST(EntropyEstimate, Log2IsWithinAFractionOfABit) {
    // Exact values in 1/65536 bit; the estimate may be off by 1/4096 bit.
    const struct {
        uint32_t x;
        uint32_t q16;
    } kCases[] = {
        {0, 0},           {1, 0},           {2, 65536},       {3, 103872},      {5, 152170},
        {7, 183983},      {1000, 653118},   {4095, 786409},   {4097, 786455},   {65535, 1048575},
        {1u << 20, 20u << 16}, {123456789, 1761570}, {0x80000000u, 31u << 16}, {0xFFFFFFFFu, 2097152},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.x);
        const int64_t got = log2_q16(c.x);
        EXPECT_LE(std::llabs(got - static_cast<int64_t>(c.q16)), 16);
    }
    // Larger numbers never have a smaller log.
    uint32_t previous = 0;
    for (uint32_t x = 1; x < 70000; ++x) {
        const uint32_t l = log2_q16(x);
        ASSERT_GE(l, previous) << x;
        previous = l;
    }
}

TEST(EntropyEstimate, BitsOfSmallDistributions) {
    const struct {
        std::vector<uint32_t> counts;
        double bits;
    } kCases[] = {
        {{}, 0},
        {{9}, 0},                    // one symbol costs nothing
        {{1, 1}, 2},                 // two symbols, one bit each
        {{4, 0, 4}, 8},              // gaps do not count
        {{2, 1, 1}, 6},              // codes of 1, 2 and 2 bits
        {std::vector<uint32_t>(256, 3), 256 * 3 * 8.0},
        {{1000, 1}, 1000 * 0.0014420 + 9.9672262},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.bits);
        const double got = static_cast<double>(entropy_bits_q16(c.counts.data(), static_cast<uint32_t>(c.counts.size()))) / 65536.0;
        EXPECT_NEAR(got, c.bits, 0.01 + c.bits / 4000);
    }
}

TEST(EntropyEstimate, HuffmanCodesCostAtMostOneBitASymbolMore) {
    // What the coder really writes lies between the estimate and the
    // estimate plus one bit per coded symbol.
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        const uint32_t n = 2 + rng() % 299;
        std::vector<uint32_t> counts(n);
        uint64_t total = 0;
        for (uint32_t& c : counts) {
            // Skewed counts with gaps, as a block's symbols are.
            c = rng() % 4 == 0 ? 0 : (rng() % 2000) >> (rng() % 10);
            total += c;
        }
        std::vector<uint8_t> lengths(n);
        build_code_lengths(counts.data(), n, 15, lengths.data());
        const double huffman = static_cast<double>(coded_size_bits(counts.data(), lengths.data(), n));
        const double estimate = static_cast<double>(entropy_bits_q16(counts.data(), n)) / 65536.0;
        SCOPED_TRACE(round);
        EXPECT_GE(huffman + 0.001 * static_cast<double>(total) + 1, estimate);
        EXPECT_LE(huffman, estimate + static_cast<double>(total) + 1);
    }
}

TEST(EntropyEstimate, PricesFollowTheCountsWithinTheirLimits) {
    // counts, longest code in bits, prices in 1/16 bit
    const struct {
        std::vector<uint32_t> counts;
        uint32_t max_bits;
        std::vector<int32_t> prices;
    } kCases[] = {
        {{2, 1, 1}, 15, {16, 32, 32}},
        {{1, 1, 1, 1}, 15, {32, 32, 32, 32}},
        {{1u << 20, 1}, 15, {16, 15 * 16}},  // at least one bit, at most the limit
        {{1u << 20, 1}, 7, {16, 7 * 16}},
        {{3, 1}, 15, {16, 32}},              // log2(4/3) = 0.415 bit, but no code is shorter than one
    };
    for (const auto& c : kCases) {
        std::vector<int32_t> prices(c.counts.size());
        entropy_prices(c.counts.data(), static_cast<uint32_t>(c.counts.size()), c.max_bits, prices.data());
        for (size_t i = 0; i < prices.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(prices[i], c.prices[i]);
        }
    }
}

}  // namespace
}  // namespace mv
