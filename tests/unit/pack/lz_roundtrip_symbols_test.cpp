// Every kind of symbol, on purpose: each test builds data where one kind is
// possible, switches the encoder to take it, and proves with the decoder's
// own counts that the stream carried it (and still decodes exactly).
#include <gtest/gtest.h>

#include "lz_roundtrip_support.h"

namespace mv {
namespace {

std::vector<uint32_t> index_sequence(size_t n, uint32_t range, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> v(n);
    for (auto& x : v) x = rng() % range;
    return v;
}

TEST(LzRoundTripSymbols, LastMatchRepeatsLengthAndDistance) {
    // Matches of 29 bytes at distance 30, one random byte between them.
    std::vector<uint8_t> data = lz_roundtrip::broken_period(200000, 30, 1);
    LzEncoderOptions o;
    o.force_last_match = true;
    LzStats s = lz_roundtrip::round_trip(data, o);
    EXPECT_GT(s.last_matches, 5000u);
    EXPECT_EQ(s.empty_last_matches, 0u);

    o.force_last_match = false;
    o.use_last_match = false;
    s = lz_roundtrip::round_trip(data, o);
    EXPECT_EQ(s.last_matches, 0u);
}

TEST(LzRoundTripSymbols, EachRecentDistance) {
    // Copies from four distances in a random order: each comes back while it
    // sits at any of the four places of the recent list.
    std::vector<uint8_t> data =
        lz_roundtrip::copies_at(300000, {1000, 2000, 3000, 3500}, index_sequence(512, 4, 2), 20, 4000, 3);
    LzEncoderOptions o;
    o.force_repeats = true;
    LzStats s = lz_roundtrip::round_trip(data, o);
    for (int i = 0; i < 4; ++i) EXPECT_GT(s.repeat_matches[i], 100u) << i;

    o.force_repeats = false;
    o.use_repeats = false;
    s = lz_roundtrip::round_trip(data, o);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.repeat_matches[i], 0u) << i;
}

TEST(LzRoundTripSymbols, ShortMatches) {
    // Four letters: byte pairs recur within a few bytes everywhere.
    std::vector<uint8_t> data = lz_roundtrip::random_bytes(100000, 4);
    for (auto& b : data) b = static_cast<uint8_t>('a' + (b & 3));
    LzEncoderOptions o;
    o.force_short_matches = true;
    LzStats s = lz_roundtrip::round_trip(data, o);
    EXPECT_GT(s.short_matches, 1000u);

    o.force_short_matches = false;
    o.use_short_matches = false;
    s = lz_roundtrip::round_trip(data, o);
    EXPECT_EQ(s.short_matches, 0u);
}

TEST(LzRoundTripSymbols, EveryDistanceCodeAndBothBonuses) {
    // A copy from the middle of each distance code's range, all placed past
    // the first 4 MiB so even the farthest codes have history to reach. No
    // copy's source or target touches another's, so the nearest match of
    // each copy is the one placed.
    const uint32_t start = lzcodes::kWindowSize + 1000;
    std::vector<uint8_t> data = lz_roundtrip::random_bytes(start + 200000, 5);
    std::vector<std::pair<uint32_t, uint32_t>> used;  // [from, to)
    auto free_at = [&](uint32_t a) {
        for (auto& u : used) {
            if (a < u.second + 8 && u.first < a + 48) return false;
        }
        return true;
    };
    auto place = [&](uint32_t d, uint32_t p) {
        while (!free_at(p) || !free_at(p - d)) p += 97;
        for (uint32_t i = 0; i < 40; ++i) data[p + i] = data[p + i - d];
        used.push_back({p, p + 40});
        used.push_back({p - d, p - d + 40});
    };
    for (uint32_t c = 0; c < 60; ++c) {
        uint32_t d = lzcodes::kDistance.base[c] + 1 + ((1u << lzcodes::kDistance.bits[c]) >> 1);
        if (c == 59) d = lzcodes::kWindowSize - 1;  // the farthest we write
        place(d, start + c * 64);
    }
    // Exactly at the bonus thresholds as well.
    place(0x2000, start + 8000);
    place(0x40000, start + 9000);
    LzEncoderOptions o;
    o.level = 5;
    o.use_repeats = false;
    LzStats s = lz_roundtrip::round_trip(data, o);
    for (uint32_t c = 0; c < 60; ++c) EXPECT_GT(s.distance_codes[c], 0u) << "distance code " << c;
    EXPECT_GT(s.length_bonus_one, 0u);
    EXPECT_GT(s.length_bonus_two, 0u);
    EXPECT_GT(s.low_distance_codes, 0u);
}

TEST(LzRoundTripSymbols, LowDistanceRepeats) {
    // Every match has distance 5000, so the low four bits never change: after
    // the first, runs of sixteen go as one low symbol 16.
    std::vector<uint8_t> data = lz_roundtrip::copies_at(200000, {5000}, {0}, 12, 6000, 6);
    LzEncoderOptions o;
    o.use_repeats = false;
    o.use_last_match = false;
    LzStats s = lz_roundtrip::round_trip(data, o);
    EXPECT_GT(s.low_distance_repeats, 500u);
    EXPECT_EQ(s.low_distance_reused, 15 * s.low_distance_repeats);

    o.use_low_repeats = false;
    s = lz_roundtrip::round_trip(data, o);
    EXPECT_EQ(s.low_distance_repeats, 0u);
    EXPECT_GT(s.low_distance_codes, 5000u);
}

TEST(LzRoundTripSymbols, EveryLengthCode) {
    // Copies of every length 3..257 from a near distance (no bonus).
    std::vector<uint8_t> data = lz_roundtrip::random_bytes(200000, 7);
    size_t p = 1000;
    for (uint32_t len = 3; len <= 257 && p + len + 600 < data.size(); ++len) {
        for (uint32_t i = 0; i < len; ++i) data[p + i] = data[p + i - 500];
        p += len + 300;
    }
    LzEncoderOptions o;
    o.use_repeats = false;
    o.use_last_match = false;
    LzStats s = lz_roundtrip::round_trip(data, o);
    for (int c = 0; c < 28; ++c) EXPECT_GT(s.length_codes[c], 0u) << "length code " << c;
}

TEST(LzRoundTripSymbols, NewTablesWithinAnEntry) {
    // Text that changes its character every 20000 bytes, with tables renewed
    // at every chunk, coded as deltas, absolutely, or as the cost decides.
    std::vector<uint8_t> data;
    for (uint32_t k = 0; k < 8; ++k) {
        auto part = k % 2 ? lz_roundtrip::binary_bytes(20000, 100 + k) : lz_roundtrip::text_bytes(20000, 100 + k);
        data.insert(data.end(), part.begin(), part.end());
    }
    for (LzTableCoding coding : {LzTableCoding::delta, LzTableCoding::absolute, LzTableCoding::automatic}) {
        LzEncoderOptions o;
        o.table_policy = LzTablePolicy::renew_every_chunk;
        o.table_coding = coding;
        o.chunk_symbols = 512;
        LzEncoder encoder(o);
        std::vector<uint8_t> packed = encoder.encode_entry(data.data(), data.size(), false);
        lz_roundtrip::DecodeRun run;
        EXPECT_TRUE(run.decode(packed, data.size(), false) == data);
        const LzStats& s = run.decoder.stats();
        const LzCoderStats& e = encoder.stats();
        EXPECT_GT(s.end_of_block_new_table, 20u);
        EXPECT_EQ(s.table_reads, 1 + s.end_of_block_new_table);
        EXPECT_EQ(s.table_reads, e.tables_absolute + e.tables_delta);
        // The first table has no previous lengths: the encoder codes it
        // absolutely unless told otherwise.
        if (coding == LzTableCoding::delta) {
            EXPECT_EQ(e.tables_absolute, 0u);
        }
        if (coding == LzTableCoding::absolute) {
            EXPECT_EQ(e.tables_delta, 0u);
        }
        if (coding == LzTableCoding::automatic) {
            EXPECT_GT(e.tables_delta, 0u);
            EXPECT_GT(e.tables_absolute, 0u);
        }
    }
    // Left to itself the encoder still splits where the statistics change.
    LzEncoderOptions o;
    o.chunk_symbols = 1024;
    LzStats s = lz_roundtrip::round_trip(data, o);
    EXPECT_GE(s.end_of_block_new_table, 3u);
}

TEST(LzRoundTripSymbols, ShorterMatchCapStillDecodes) {
    std::vector<uint8_t> data(300000, 0);
    auto text = lz_roundtrip::text_bytes(100000, 8);
    data.insert(data.end(), text.begin(), text.end());
    for (uint32_t cap : {2u, 3u, 40u, 256u, 257u, 1000u}) {
        SCOPED_TRACE(cap);
        LzEncoderOptions o;
        o.max_match_length = cap;
        LzStats s = lz_roundtrip::round_trip(data, o);
        if (cap >= 3) {
            EXPECT_GT(s.long_matches + s.last_matches + s.repeat_matches[0], 0u);
        }
    }
}

}  // namespace
}  // namespace mv
