// Large entries parsed in segments: each segment is parsed on its own (with
// the bytes before it as history) and the symbols are coded in order as one
// stream. The stream must decode to the entry, be the same for every thread
// count, cost little against one parse, and keep every recent-distance
// symbol a segment's parser chose meaning the same in the stream.
#include <gtest/gtest.h>

#include "lz_roundtrip_support.h"
#include "pack/lz_encoder.h"
#include "pack/lz_filter_plan.h"

namespace mv {
namespace {

using lz_roundtrip::DecodeRun;

struct Coded {
    std::vector<uint8_t> bytes;
    LzSegmentStats segments;
};

Coded encode(const std::vector<uint8_t>& data, LzEncoderOptions o, int threads,
             const std::vector<LzFilterBlock>& filters = {}) {
    o.threads = threads;
    LzEncoder encoder(o);
    Coded c;
    c.bytes = encoder.encode_entry(data.data(), data.size(), false, filters);
    c.segments = encoder.segment_stats();
    return c;
}

void expect_decodes(const std::vector<uint8_t>& data, const std::vector<uint8_t>& packed) {
    DecodeRun run;
    std::vector<uint8_t> out = run.decode(packed, data.size(), false);
    ASSERT_EQ(out.size(), data.size());
    EXPECT_TRUE(out == data) << "decoded bytes differ";
    EXPECT_EQ(run.decoder.stats().early_flushes, 0u);
}

// Copies from a few recurring distances, placed so that they run across
// every segment boundary: a segment's parser starts with no recent
// distances and codes them as new matches or repeats of its own.
std::vector<uint8_t> recurring_copies(size_t n, uint32_t seed) {
    return lz_roundtrip::copies_at(n, {3000, 17, 250000, 41, 9}, {0, 1, 0, 2, 3, 1, 4, 4, 0}, 6, 300000, seed);
}

std::vector<uint8_t> text_and_binary(size_t n) {
    std::vector<uint8_t> v = lz_roundtrip::text_bytes(n / 2, 31);
    std::vector<uint8_t> b = lz_roundtrip::binary_bytes(n - n / 2, 32);
    v.insert(v.end(), b.begin(), b.end());
    return v;
}

struct SegmentCase {
    const char* name;
    std::vector<uint8_t> data;
    uint32_t segment_size;
    uint32_t history;
    int level;
};

std::vector<SegmentCase> cases() {
    return {
        {"text, 64 KiB segments, no history", lz_roundtrip::text_bytes(700000, 21), 65536, 0, 1},
        {"text, 64 KiB segments, 16 KiB history", lz_roundtrip::text_bytes(700000, 22), 65536, 16384, 3},
        {"recurring copies, segments of 100000", recurring_copies(1200000, 23), 100000, 65536, 2},
        {"recurring copies, whole window history", recurring_copies(1200000, 24), 131072, 4u << 20, 5},
        {"text and binary, 1 MiB segments", text_and_binary(3u << 20), 1u << 20, 1u << 20, 4},
        {"runs of one byte", std::vector<uint8_t>(900001, 0x41), 70000, 4096, 3},
        {"random bytes", lz_roundtrip::random_bytes(500000, 25), 65536, 65536, 1},
    };
}

TEST(LzSegmented, DecodesAndIsTheSameForEveryThreadCount) {
    for (const SegmentCase& c : cases()) {
        SCOPED_TRACE(c.name);
        LzEncoderOptions o;
        o.level = c.level;
        o.segment_size = c.segment_size;
        o.segment_history = c.history;
        Coded one = encode(c.data, o, 1);
        EXPECT_EQ(one.segments.entries, 1u);
        EXPECT_EQ(one.segments.segments, (c.data.size() + c.segment_size - 1) / c.segment_size);
        expect_decodes(c.data, one.bytes);
        for (int threads : {2, 5}) {
            Coded many = encode(c.data, o, threads);
            EXPECT_TRUE(many.bytes == one.bytes) << threads << " threads";
        }
    }
}

TEST(LzSegmented, RecentDistanceSymbolsCarryOverIntoTheStream) {
    // Every symbol kind forced where the data allows it: each segment's
    // repeats and last-match symbols name its own recent distances, which
    // the stream's state must hold in the same slots.
    std::vector<uint8_t> data = recurring_copies(1500000, 26);
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        LzEncoderOptions o;
        o.level = 2;
        o.segment_size = 65536;
        o.segment_history = 8192;
        o.force_repeats = variant != 1;
        o.force_last_match = variant != 2;
        o.force_short_matches = variant == 2;
        o.use_repeats = variant != 1;
        Coded c = encode(data, o, 3);
        EXPECT_EQ(c.segments.segments, (data.size() + 65535) / 65536);
        DecodeRun run;
        std::vector<uint8_t> out = run.decode(c.bytes, data.size(), false);
        ASSERT_TRUE(out == data);
        const LzStats& s = run.decoder.stats();
        if (o.force_last_match) {
            EXPECT_GT(s.last_matches, 100u);
        }
        if (o.force_repeats) {
            EXPECT_GT(s.repeat_matches[1] + s.repeat_matches[2] + s.repeat_matches[3], 100u);
        }
        if (o.force_short_matches) {
            EXPECT_GT(s.short_matches, 100u);
        }
        EXPECT_EQ(s.empty_last_matches, 0u);
    }
}

TEST(LzSegmented, CostsLittleAgainstOneParse) {
    std::vector<uint8_t> data = text_and_binary(6u << 20);
    for (int level : {1, 3}) {
        SCOPED_TRACE(level);
        LzEncoderOptions o;
        o.level = level;
        const size_t whole = encode(data, o, 1).bytes.size();
        o.segment_size = lz_segment_size(level);
        o.segment_history = lz_segment_history(level);
        Coded split = encode(data, o, 4);
        EXPECT_GE(split.segments.segments, 3u);
        expect_decodes(data, split.bytes);
        // The packer's sizes keep the whole window as history: the cost is
        // the parsers' fresh prices and recent distances at each segment.
        EXPECT_LT(split.bytes.size(), whole + whole / 200) << "one parse: " << whole;
    }
}

TEST(LzSegmented, SmallAndSolidEntriesAreParsedWhole) {
    std::vector<uint8_t> data = lz_roundtrip::text_bytes(300000, 27);
    LzEncoderOptions o;
    o.level = 3;
    o.segment_size = 300000;  // not larger than the segment: one parse
    Coded c = encode(data, o, 4);
    EXPECT_EQ(c.segments.entries, 0u);
    LzEncoderOptions plain;
    plain.level = 3;
    EXPECT_TRUE(c.bytes == encode(data, plain, 1).bytes);

    // A solid entry after a segmented one finds its matches in the window
    // the segmented entry left, as the decoder does.
    std::vector<uint8_t> first = lz_roundtrip::text_bytes(500000, 28);
    std::vector<uint8_t> second(first.begin() + 100000, first.begin() + 260000);
    o.segment_size = 65536;
    LzEncoder encoder(o);
    std::vector<uint8_t> a = encoder.encode_entry(first.data(), first.size(), false);
    std::vector<uint8_t> b = encoder.encode_entry(second.data(), second.size(), true);
    EXPECT_EQ(encoder.segment_stats().entries, 1u);
    EXPECT_LT(b.size(), second.size() / 50);
    DecodeRun run;
    ASSERT_TRUE(run.decode(a, first.size(), false) == first);
    EXPECT_TRUE(run.decode(b, second.size(), true) == second);
}

TEST(LzSegmented, FilterRecordsLandInTheirSegments) {
    // E8/E9 blocks cut across segment boundaries: each record is written
    // before the symbol that writes its block's first byte.
    std::vector<uint8_t> data = lz_roundtrip::binary_bytes(1u << 20, 29);
    LzFilter f;
    f.type = kFilterE8E9;
    std::vector<LzFilterBlock> blocks = plan_filter_blocks(f, data.size(), 50000);
    LzEncoderOptions o;
    o.level = 2;
    o.segment_size = 65536;
    o.segment_history = 32768;
    Coded c = encode(data, o, 3, blocks);
    Coded one = encode(data, o, 1, blocks);
    EXPECT_TRUE(c.bytes == one.bytes);
    DecodeRun run;
    std::vector<uint8_t> out = run.decode(c.bytes, data.size(), false);
    EXPECT_TRUE(out == data);
    EXPECT_EQ(run.decoder.stats().filter_records, blocks.size());
    EXPECT_EQ(run.decoder.stats().filter_runs, blocks.size());
}

}  // namespace
}  // namespace mv
