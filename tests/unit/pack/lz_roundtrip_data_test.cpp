// Round trips of varied data through our encoder and decoder at every level:
// the bytes must come back exactly, whatever the data looks like.
#include <gtest/gtest.h>

#include "lz_roundtrip_support.h"

namespace mv {
namespace {

struct DataCase {
    const char* name;
    std::vector<uint8_t> (*make)();
};

std::vector<uint8_t> make_text() { return lz_roundtrip::text_bytes(400000, 11); }
std::vector<uint8_t> make_binary() { return lz_roundtrip::binary_bytes(400000, 12); }
std::vector<uint8_t> make_random() { return lz_roundtrip::random_bytes(300000, 13); }
std::vector<uint8_t> make_runs() {
    // Long runs of a few bytes, some longer than any match, with short
    // interruptions: the longest matches the encoder writes, back to back.
    std::vector<uint8_t> v;
    std::mt19937 rng(14);
    while (v.size() < 1500000) {
        uint32_t r = rng();
        v.insert(v.end(), 1 + r % 5000, static_cast<uint8_t>(r >> 16));
        if (r & 1) v.push_back(static_cast<uint8_t>(r >> 24));
    }
    return v;
}
std::vector<uint8_t> make_period1() { return std::vector<uint8_t>(700000, 0x41); }
std::vector<uint8_t> make_period2() {
    std::vector<uint8_t> v(700001);
    for (size_t i = 0; i < v.size(); ++i) v[i] = i % 2 ? 0x12 : 0xEF;
    return v;
}
std::vector<uint8_t> make_period3() {
    std::vector<uint8_t> v(700002);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>("xyz"[i % 3]);
    return v;
}
std::vector<uint8_t> make_mixed() {
    std::vector<uint8_t> v = lz_roundtrip::text_bytes(100000, 15);
    auto b = lz_roundtrip::binary_bytes(100000, 16);
    auto r = lz_roundtrip::random_bytes(50000, 17);
    v.insert(v.end(), b.begin(), b.end());
    v.insert(v.end(), r.begin(), r.end());
    v.insert(v.end(), v.begin(), v.begin() + 120000);  // the text again, far back
    return v;
}

const DataCase kCases[] = {
    {"text", make_text},       {"binary", make_binary},   {"random", make_random},
    {"runs", make_runs},       {"period1", make_period1}, {"period2", make_period2},
    {"period3", make_period3}, {"mixed", make_mixed},
};

TEST(LzRoundTripData, EveryKindOfDataAtEveryLevel) {
    for (const DataCase& c : kCases) {
        std::vector<uint8_t> data = c.make();
        for (int level = 1; level <= 5; ++level) {
            SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(level));
            LzEncoderOptions o;
            o.level = level;
            size_t packed = 0;
            LzStats s = lz_roundtrip::round_trip(data, o, &packed);
            EXPECT_EQ(s.end_of_entry_keep_tables, 1u);
            if (std::string(c.name) == "random") {
                // Incompressible data costs at most a little over its size.
                EXPECT_LT(packed, data.size() + data.size() / 50);
            } else {
                EXPECT_LT(packed, data.size() / 2);
            }
        }
    }
}

TEST(LzRoundTripData, TinyInputs) {
    // Empty, one byte, and every length up to a few hundred, where the end of
    // the data cuts matches and the hash needs bytes that are not there.
    std::vector<uint8_t> pattern = lz_roundtrip::text_bytes(600, 18);
    for (size_t n = 0; n < 600; n += (n < 40 ? 1 : 37)) {
        std::vector<uint8_t> data(pattern.begin(), pattern.begin() + static_cast<std::ptrdiff_t>(n));
        for (int level : {1, 3, 5}) {
            SCOPED_TRACE("size " + std::to_string(n) + " level " + std::to_string(level));
            LzEncoderOptions o;
            o.level = level;
            LzStats s = lz_roundtrip::round_trip(data, o);
            EXPECT_EQ(s.literals + s.long_matches + s.short_matches + s.last_matches + s.repeat_matches[0] +
                          s.repeat_matches[1] + s.repeat_matches[2] + s.repeat_matches[3] > 0,
                      n > 0);
        }
    }
}

TEST(LzRoundTripData, ShortMatchCapsAtEveryLevel) {
    // A cap below the four bytes a table match starts with leaves only the
    // recent distances and near matches; no symbol may copy more than it.
    std::vector<uint8_t> data = lz_roundtrip::text_bytes(60000, 25);
    auto bin = lz_roundtrip::binary_bytes(60000, 26);
    data.insert(data.end(), bin.begin(), bin.end());
    for (uint32_t cap : {2u, 3u, 4u, 5u, 6u}) {
        for (int level = 1; level <= 5; ++level) {
            SCOPED_TRACE("cap " + std::to_string(cap) + " level " + std::to_string(level));
            LzEncoderOptions o;
            o.level = level;
            o.max_match_length = cap;
            LzEncoder encoder(o);
            std::vector<uint8_t> packed = encoder.encode_entry(data.data(), data.size(), false);
            EXPECT_LE(encoder.stats().longest_copy, cap);
            EXPECT_GT(encoder.stats().literals, 0u);
            lz_roundtrip::DecodeRun run;
            EXPECT_TRUE(run.decode(packed, data.size(), false) == data);
        }
    }
}

TEST(LzRoundTripData, LevelsOutsideTheRangeStillPack) {
    std::vector<uint8_t> data = lz_roundtrip::text_bytes(50000, 19);
    for (int level : {-3, 0, 6, 99}) {
        LzEncoderOptions o;
        o.level = level;
        lz_roundtrip::round_trip(data, o);
    }
    std::vector<uint8_t> packed = lz_encode(data.data(), data.size(), 3);
    lz_roundtrip::DecodeRun run;
    EXPECT_TRUE(run.decode(packed, data.size(), false) == data);
}

TEST(LzRoundTripData, InputsLongerThanTheWindow) {
    // About 10 MiB: the decoder's window wraps twice and the encoder drops
    // its oldest history once; the text comes back 3.5 and 3.75 MiB later,
    // so the farthest distance codes carry matches across both.
    std::vector<uint8_t> text = lz_roundtrip::text_bytes(3 << 20, 20);
    std::vector<uint8_t> data = text;
    auto bin = lz_roundtrip::binary_bytes(3 << 18, 21);
    data.insert(data.end(), bin.begin(), bin.end());
    data.insert(data.end(), text.begin(), text.end());
    data.insert(data.end(), bin.begin(), bin.begin() + (1 << 19));
    data.insert(data.end(), text.begin(), text.end());
    ASSERT_GT(data.size(), 2 * lzcodes::kWindowSize);
    std::vector<uint8_t> unique = text;
    unique.insert(unique.end(), bin.begin(), bin.end());
    for (int level : {1, 3}) {
        SCOPED_TRACE(level);
        LzEncoderOptions o;
        o.level = level;
        size_t packed = 0;
        LzStats s = lz_roundtrip::round_trip(data, o, &packed);
        EXPECT_GE(s.distance_codes[57] + s.distance_codes[58] + s.distance_codes[59], 2u);
        EXPECT_GT(s.length_bonus_two, 0u);
        // The repeated text costs next to nothing on top of its first copy.
        std::vector<uint8_t> unique_packed = lz_encode(unique.data(), unique.size(), level);
        EXPECT_LT(packed, unique_packed.size() + text.size() / 100);
    }
}

TEST(LzRoundTripData, LongestMatchesAroundTheWindowBorder) {
    // 9 MiB of runs and a random block that comes back 600000 bytes later
    // (where plain matches get a length bonus of 2): nearly every symbol
    // copies as much as the encoder allows, so the decoder's free window
    // space before a symbol takes every value down to its flush threshold
    // while the window wraps twice. No symbol may copy more than 257 bytes,
    // so none reaches the bytes not yet written out (the round trip checks
    // that the decoder never had to flush early).
    std::vector<uint8_t> data;
    std::mt19937 rng(22);
    while (data.size() < (9u << 20)) {
        uint32_t r = rng();
        data.insert(data.end(), 100000 + r % 300000, static_cast<uint8_t>(r >> 24));
    }
    std::vector<uint8_t> block = lz_roundtrip::random_bytes(300000, 23);
    std::vector<uint8_t> filler = lz_roundtrip::random_bytes(300000, 24);
    data.insert(data.end(), block.begin(), block.end());
    data.insert(data.end(), filler.begin(), filler.end());
    data.insert(data.end(), block.begin(), block.end());
    for (uint32_t cap : {257u, 256u, 1000u}) {
        SCOPED_TRACE(cap);
        LzEncoderOptions o;
        o.level = 1;
        o.max_match_length = cap;
        o.use_repeats = false;  // every copy a plain match, with its bonus
        o.use_last_match = false;
        LzEncoder encoder(o);
        std::vector<uint8_t> packed = encoder.encode_entry(data.data(), data.size(), false);
        EXPECT_EQ(encoder.stats().longest_copy, std::min(cap, 257u));
        lz_roundtrip::DecodeRun run;
        EXPECT_TRUE(run.decode(packed, data.size(), false) == data);
        EXPECT_EQ(run.decoder.stats().early_flushes, 0u);
        EXPECT_GT(run.decoder.stats().length_bonus_two, 900u);
        EXPECT_LT(packed.size(), data.size() / 10);
    }
}

}  // namespace
}  // namespace mv
