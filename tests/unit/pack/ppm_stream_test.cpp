// Round trips of text-block entries through the LZ decoder: single entries of
// every kind of data, solid runs keeping the model, a model restart on a
// small heap, and text entries mixed with LZ entries and blocks.
#include "pack/ppm_stream.h"

#include <gtest/gtest.h>

#include "lz_roundtrip_support.h"
#include "pack/entry_packer.h"
#include "pack/lz_encoder.h"
#include "unpack/ppm_model.h"

namespace mv {
namespace {

using lz_roundtrip::binary_bytes;
using lz_roundtrip::DecodeRun;
using lz_roundtrip::random_bytes;
using lz_roundtrip::text_bytes;

std::vector<uint8_t> repeated_block(size_t block, size_t copies, uint32_t seed) {
    std::vector<uint8_t> one = random_bytes(block, seed), v;
    for (size_t i = 0; i < copies; ++i) v.insert(v.end(), one.begin(), one.end());
    return v;
}

std::vector<uint8_t> runs(size_t n) {
    std::vector<uint8_t> v;
    for (uint32_t k = 0; v.size() < n; ++k) v.insert(v.end(), 50 + k * 37 % 700, static_cast<uint8_t>('a' + k % 7));
    v.resize(n);
    return v;
}

struct Case {
    const char* name;
    std::vector<uint8_t> data;
    int escape;        // escape code that must occur, or -1
    bool smaller;      // the block must be smaller than the data
};

TEST(PpmStream, SingleEntriesRoundTrip) {
    std::vector<uint8_t> with_escape = text_bytes(20000, 5);
    for (size_t i = 0; i < with_escape.size(); i += 37) with_escape[i] = static_cast<uint8_t>(i / 37);  // every byte value
    const Case cases[] = {
        {"empty", {}, -1, false},
        {"one byte", {'x'}, -1, false},
        {"text", text_bytes(200000, 1), -1, true},
        {"binary", binary_bytes(150000, 2), -1, true},
        {"random: every byte value, the escape byte among them", random_bytes(70000, 3), 1, false},
        {"text holding every byte value", with_escape, 1, true},
        {"long runs", runs(100000), 5, true},
        {"repeated random block: match escapes", repeated_block(3000, 20, 4), 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PpmStream stream;
        std::vector<uint8_t> packed;
        ASSERT_TRUE(stream.encode_entry(c.data.data(), c.data.size(), false, packed));
        ASSERT_GE(packed.size(), 2u);
        EXPECT_EQ(packed[0] & (0x80 | kPpmFlagNewModel), 0x80 | kPpmFlagNewModel);
        DecodeRun run;
        EXPECT_EQ(run.decode(packed, c.data.size(), false), c.data);
        const LzStats& st = run.decoder.stats();
        EXPECT_EQ(st.ppm_blocks, 1u);
        EXPECT_EQ(st.table_reads, 0u);
        EXPECT_EQ(st.ppm_escapes[2], 1u);  // the end of the entry
        if (c.escape >= 0) {
            EXPECT_GT(st.ppm_escapes[c.escape], 0u);
        }
        if (c.smaller) {
            EXPECT_LT(packed.size(), c.data.size());
        }
    }
}

TEST(PpmStream, MatchesRespectTheCopyLimitAndOrdersRoundTrip) {
    // Long exact repeats: each match escape copies at most 259 bytes.
    std::vector<uint8_t> data = repeated_block(50000, 6, 9);
    for (unsigned order : {2u, 4u, 8u, 16u, 64u}) {
        SCOPED_TRACE(order);
        PpmStreamOptions o;
        o.max_order = order;
        o.memory_mib = 2;
        PpmStream stream(o);
        std::vector<uint8_t> packed;
        ASSERT_TRUE(stream.encode_entry(data.data(), data.size(), false, packed));
        DecodeRun run;
        EXPECT_EQ(run.decode(packed, data.size(), false), data);
        EXPECT_GE(run.decoder.stats().ppm_escapes[4], 900u);  // 250000 / 259 = 965 at best
        EXPECT_EQ(run.decoder.stats().early_flushes, 0u);
        EXPECT_LT(packed.size(), 60000u);
    }
}

TEST(PpmStream, SolidRunKeepsTheModelAndChangesTheEscapeWhenItPays) {
    std::vector<uint8_t> a = text_bytes(60000, 11), b = text_bytes(60000, 12);
    // The third entry is full of the byte the first two chose as escape.
    PpmStream stream;
    std::vector<uint8_t> pa, pb, pc, alone;
    ASSERT_TRUE(stream.encode_entry(a.data(), a.size(), false, pa));
    const uint8_t escape = stream.encoder().escape_char();
    std::vector<uint8_t> c(30000, escape);
    for (size_t i = 0; i < c.size(); i += 3) c[i] = a[i];
    ASSERT_TRUE(stream.encode_entry(b.data(), b.size(), true, pb));
    ASSERT_TRUE(stream.encode_entry(c.data(), c.size(), true, pc));
    EXPECT_EQ(pb[0] & (kPpmFlagNewModel | kPpmFlagEscapeChar), 0);  // keeps model and escape
    EXPECT_EQ(pc[0] & (kPpmFlagNewModel | kPpmFlagEscapeChar), kPpmFlagEscapeChar);
    EXPECT_NE(stream.encoder().escape_char(), escape);
    {
        PpmStream fresh;
        ASSERT_TRUE(fresh.encode_entry(b.data(), b.size(), false, alone));
        EXPECT_LT(pb.size(), alone.size());  // the kept model knows the vocabulary
    }
    DecodeRun run;
    EXPECT_EQ(run.decode(pa, a.size(), false), a);
    EXPECT_EQ(run.decode(pb, b.size(), true), b);
    EXPECT_EQ(run.decode(pc, c.size(), true), c);
    EXPECT_EQ(run.decoder.stats().ppm_blocks, 3u);
    // A later non-solid entry starts over: new model, escape symbol 2 again.
    std::vector<uint8_t> pd;
    ASSERT_TRUE(stream.encode_entry(b.data(), b.size(), false, pd));
    EXPECT_EQ(pd[0] & kPpmFlagNewModel, kPpmFlagNewModel);
    EXPECT_EQ(run.decode(pd, b.size(), false), b);
}

TEST(PpmStream, LongTextRestartsASmallModel) {
    std::vector<uint8_t> data = text_bytes(3 << 20, 21);
    // Vary the words so the contexts keep growing.
    std::vector<uint8_t> noise = random_bytes(data.size() / 50, 22);
    for (size_t i = 0; i < noise.size(); ++i) data[i * 50 + 7] = static_cast<uint8_t>('a' + noise[i] % 26);
    PpmStreamOptions o;
    o.max_order = 16;
    o.memory_mib = 1;
    PpmStream stream(o);
    std::vector<uint8_t> packed;
    ASSERT_TRUE(stream.encode_entry(data.data(), data.size(), false, packed));
    EXPECT_GT(stream.encoder().model().restart_count, 0u);
    DecodeRun run;
    EXPECT_EQ(run.decode(packed, data.size(), false), data);
    EXPECT_LT(packed.size(), data.size() / 2);
}

// A solid run LZ, text, LZ, text: the LZ entries end with new tables so that
// the next entry can be a text block; an LZ entry after a text entry starts a
// new LZ stream (its encoder never saw the text bytes) with absolute tables.
TEST(PpmStream, SolidRunMixesLzAndTextEntries) {
    LzEncoderOptions lo;
    lo.solid_run = true;
    lo.renew_tables_after_entry = true;
    LzEncoder lz(lo);
    PpmStream ppm;
    std::vector<uint8_t> e1 = binary_bytes(80000, 31), e2 = text_bytes(90000, 32), e3 = binary_bytes(70000, 33),
                         e4 = text_bytes(50000, 34), e5 = e3;
    std::vector<uint8_t> p1 = lz.encode_entry(e1.data(), e1.size(), false), p2, p4;
    ASSERT_TRUE(ppm.encode_entry(e2.data(), e2.size(), true, p2));
    std::vector<uint8_t> p3 = lz.encode_entry(e3.data(), e3.size(), false);
    ASSERT_TRUE(ppm.encode_entry(e4.data(), e4.size(), true, p4));
    std::vector<uint8_t> p5 = lz.encode_entry(e5.data(), e5.size(), false);
    EXPECT_EQ(p4[0] & kPpmFlagNewModel, 0);  // the model survives the LZ entry
    DecodeRun run;
    EXPECT_EQ(run.decode(p1, e1.size(), false), e1);
    EXPECT_EQ(run.decode(p2, e2.size(), true), e2);
    EXPECT_EQ(run.decode(p3, e3.size(), true), e3);
    EXPECT_EQ(run.decode(p4, e4.size(), true), e4);
    EXPECT_EQ(run.decode(p5, e5.size(), true), e5);
    EXPECT_EQ(run.decoder.stats().ppm_blocks, 2u);
    EXPECT_GE(run.decoder.stats().table_reads, 3u);
}

// One entry: a text block ending with the next-block escape, then an LZ block
// with the rest; then a solid LZ entry going on with that LZ stream.
TEST(PpmStream, TextBlockThenLzBlockInOneEntry) {
    std::vector<uint8_t> text = text_bytes(40000, 41), bin = binary_bytes(60000, 42), more = binary_bytes(30000, 43);
    std::vector<uint8_t> entry = text;
    entry.insert(entry.end(), bin.begin(), bin.end());
    PpmStream ppm;
    std::vector<uint8_t> packed;
    ASSERT_TRUE(ppm.encode_entry_prefix(entry.data(), text.size(), false, packed));
    LzEncoderOptions lo;
    lo.solid_run = true;
    LzEncoder lz(lo);
    std::vector<uint8_t> rest = lz.encode_entry(bin.data(), bin.size(), false);
    packed.insert(packed.end(), rest.begin(), rest.end());
    std::vector<uint8_t> next = lz.encode_entry(more.data(), more.size(), true);
    DecodeRun run;
    EXPECT_EQ(run.decode(packed, entry.size(), false), entry);
    EXPECT_EQ(run.decoder.stats().ppm_escapes[0], 1u);
    EXPECT_EQ(run.decode(next, more.size(), true), more);
}

}  // namespace
}  // namespace mv

namespace mv::pack {
namespace {

TEST(TextModelChoice, TextYesBinaryAndRandomNo) {
    using namespace mv::lz_roundtrip;
    std::vector<uint8_t> text = text_bytes(100000, 51), bin = binary_bytes(100000, 52), rnd = random_bytes(100000, 53);
    EXPECT_TRUE(choose_text_model(text.data(), text.size(), 3));
    EXPECT_FALSE(choose_text_model(bin.data(), bin.size(), 3));
    EXPECT_FALSE(choose_text_model(rnd.data(), rnd.size(), 3));
    EXPECT_FALSE(choose_text_model(text.data(), 0, 3));
}

// The gain asked for is measured against LZ on the same sample: the gain
// the text model has on it decides between just below and just above.
TEST(TextModelChoice, MinimumGainIsTheBoundary) {
    using namespace mv::lz_roundtrip;
    std::vector<uint8_t> text = text_bytes(100000, 51);
    const size_t sample = 64 * 1024;
    PpmStreamOptions options = ppm_options_for_level(3);
    if (options.memory_mib > 8) options.memory_mib = 8;  // the trial's model is capped so
    PpmStream stream(options);
    std::vector<uint8_t> ppm;
    ASSERT_TRUE(stream.encode_entry(text.data(), sample, false, ppm));
    const size_t lz = lz_encode(text.data(), sample, 3).size();
    ASSERT_LT(ppm.size(), lz);
    const int gain = static_cast<int>((lz - ppm.size()) * 100 / lz);  // whole percent the model saves
    EXPECT_TRUE(choose_text_model(text.data(), text.size(), 3, gain));
    EXPECT_FALSE(choose_text_model(text.data(), text.size(), 3, gain + 1));
}

}  // namespace
}  // namespace mv::pack
