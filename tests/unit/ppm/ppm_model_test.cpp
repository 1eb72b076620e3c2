// Text blocks through the module's interface (PpmModel over a byte input):
// block headers, model lifetime across blocks, damaged data, and our
// encoder's blocks decoded the way the LZ decoder reads them.
#include <gtest/gtest.h>

#include "pack/ppm_encoder.h"
#include "ppm_test_support.h"
#include "unpack/ppm_model.h"

namespace mv::test {
namespace {

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One text block of `data` ending with an end-of-entry escape.
std::vector<uint8_t> encode_block(PpmEncoder& encoder, const PpmBlockOptions& options,
                                  const std::vector<uint8_t>& data, uint8_t end_code = kPpmEscapeEndOfEntry) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(encoder.start_block(out, options));
    encoder.encode_bytes(data.data(), data.size());
    encoder.encode_escape(end_code);
    EXPECT_TRUE(encoder.finish_block());
    return out;
}

// Decodes one block from the start of `input`'s remaining bytes.
PpmBlockResult decode_block(PpmModel& model, MemoryPpmInput& input, int32_t& escape_char,
                            std::vector<uint8_t>& window) {
    PpmBlockResult r;
    if (model.start_block(input, escape_char) != DecodeResult::Done) return r;
    return decode_ppm_block(model, escape_char, window);
}

// Flags 0x3F carry order 64 (0x1F coded) and memory byte 0 a 1 MiB heap: a
// long text at that order exhausts the heap, and the decoder follows the
// encoder's restarts only with exactly those parameters.
TEST(PpmBlockStart, Flags3FMeansOrder64AndMemoryByte0OneMiB) {
    const std::vector<uint8_t> text = make_text(1500000, 11);
    PpmEncoder encoder;
    std::vector<uint8_t> block = encode_block(encoder, {true, 64, 1, -1}, text);
    EXPECT_GT(encoder.model().restart_count, 0u);
    ASSERT_EQ(block[0], 0xBF);  // block bit + new model + order code 31
    ASSERT_EQ(block[1], 0x00);

    block[0] = 0x3F;  // the block bit is the LZ decoder's; the model ignores it
    {
        PpmModel model;
        MemoryPpmInput input(block);
        int32_t escape = 2;
        std::vector<uint8_t> window;
        const PpmBlockResult r = decode_block(model, input, escape, window);
        EXPECT_EQ(r.end, kPpmEscapeEndOfEntry);
        EXPECT_TRUE(r.bytes == text);
    }
    // Control: the same symbols read with a 2 MiB heap restart elsewhere and
    // diverge, so the test above does depend on the memory byte.
    block[1] = 0x01;
    {
        PpmModel model;
        MemoryPpmInput input(block);
        int32_t escape = 2;
        std::vector<uint8_t> window;
        const PpmBlockResult r = decode_block(model, input, escape, window);
        EXPECT_FALSE(r.end == kPpmEscapeEndOfEntry && r.bytes == text);
    }
}

TEST(PpmBlockStart, OrderCodesRoundTrip) {
    for (unsigned order = 0; order <= 70; ++order) {
        const int code = PpmEncoder::order_code(order);
        const bool codable = (order >= 2 && order <= 16) || (order > 16 && order <= 64 && (order - 16) % 3 == 0);
        ASSERT_EQ(code >= 0, codable) << "order " << order;
        if (code >= 0) {
            EXPECT_EQ(ppm_order_from_flags(static_cast<uint8_t>(0x20 | code)), order);
        }
    }
    EXPECT_EQ(ppm_order_from_flags(0x00), 1u);
    EXPECT_EQ(ppm_order_from_flags(0x10), 17u + 2u);  // coded 17 means 19
}

// Order 1 (flags 0x20 with any memory byte) frees the heap and fails; a
// keep-model block after it fails as well. A transmitted escape symbol is
// still taken, since it comes before the order check.
TEST(PpmBlockStart, OrderOneFreesTheHeapAndFails) {
    const std::vector<uint8_t> text = make_text(20000, 3);
    struct Case {
        std::vector<uint8_t> header;
        int32_t escape_after;
    };
    const Case cases[] = {
        {{0x20, 0x00}, 2},
        {{0xA0, 0xFF}, 2},
        {{0x60, 0x10, 'q'}, 'q'},
    };
    for (const Case& c : cases) {
        PpmEncoder encoder;
        std::vector<uint8_t> stream = encode_block(encoder, {true, 6, 1, -1}, text, kPpmEscapeNextBlock);
        stream = concat(stream, c.header);
        stream = concat(stream, {1, 2, 3, 4});
        stream = concat(stream, {0x00, 1, 2, 3, 4});  // keep-model block

        PpmModel model;
        MemoryPpmInput input(stream);
        int32_t escape = 2;
        std::vector<uint8_t> window;
        const PpmBlockResult first = decode_block(model, input, escape, window);
        ASSERT_EQ(first.end, kPpmEscapeNextBlock);
        ASSERT_TRUE(first.bytes == text);
        EXPECT_EQ(model.start_block(input, escape), DecodeResult::BadData);
        EXPECT_EQ(escape, c.escape_after);
        EXPECT_FALSE(model.out_of_memory());
        EXPECT_EQ(model.start_block(input, escape), DecodeResult::BadData) << "no heap is left to keep";
        EXPECT_EQ(model.decode_symbol(), -1);
    }
}

// A keep-model header before any model fails at once, before it reads an
// escape symbol.
TEST(PpmBlockStart, KeepModelHeaderAsTheFirstFails) {
    for (uint8_t flags : {0x00, 0x80, 0x40, 0xC0, 0x1F}) {
        PpmModel model;
        MemoryPpmInput input({flags, 'e', 1, 2, 3, 4});
        int32_t escape = 2;
        EXPECT_EQ(model.start_block(input, escape), DecodeResult::BadData) << int(flags);
        EXPECT_EQ(escape, 2);
        EXPECT_EQ(model.decode_symbol(), -1);
    }
}

// A header with only the escape flag keeps the model and its statistics and
// changes the escape symbol; the second block's bytes decode only if the
// decoder continued with the statistics of the first.
TEST(PpmBlockStart, EscapeChangeOnlyHeaderKeepsTheModel) {
    const std::vector<uint8_t> part1 = make_text(300000, 5);
    std::vector<uint8_t> part2 = make_text(100000, 5);  // same vocabulary: well predicted
    part2[10] = 'Q';
    part2[20] = 2;
    PpmEncoder encoder;
    const std::vector<uint8_t> b1 = encode_block(encoder, {true, 8, 16, -1}, part1, kPpmEscapeNextBlock);
    const uint32_t restarts = encoder.model().restart_count;
    const std::vector<uint8_t> b2 = encode_block(encoder, {false, 0, 0, 'Q'}, part2);
    EXPECT_EQ(encoder.model().restart_count, restarts);
    ASSERT_EQ(b2[0], 0xC0);
    ASSERT_EQ(b2[1], 'Q');

    PpmModel model;
    MemoryPpmInput input(concat(b1, b2));
    int32_t escape = 2;
    std::vector<uint8_t> window;
    const PpmBlockResult r1 = decode_block(model, input, escape, window);
    ASSERT_EQ(r1.end, kPpmEscapeNextBlock);
    EXPECT_TRUE(r1.bytes == part1);
    const PpmBlockResult r2 = decode_block(model, input, escape, window);
    EXPECT_EQ(escape, 'Q');
    EXPECT_EQ(r2.end, kPpmEscapeEndOfEntry);
    EXPECT_TRUE(r2.bytes == part2);

    // The same second block after a fresh start of the model does not decode.
    PpmModel fresh;
    PpmEncoder other;
    const std::vector<uint8_t> b1_other = encode_block(other, {true, 8, 16, -1}, make_text(300000, 6),
                                                       kPpmEscapeNextBlock);
    MemoryPpmInput input2(concat(b1_other, b2));
    int32_t escape2 = 2;
    std::vector<uint8_t> window2;
    ASSERT_EQ(decode_block(fresh, input2, escape2, window2).end, kPpmEscapeNextBlock);
    const PpmBlockResult wrong = decode_block(fresh, input2, escape2, window2);
    EXPECT_FALSE(wrong.bytes == part2);
}

// A long text exhausts the 1 MiB heap many times; decoding follows every
// restart without an error, for several orders.
TEST(PpmModelDecode, LongTextRestartsIn1MiB) {
    const std::vector<uint8_t> text = make_text(3000000, 9);
    for (unsigned order : {6u, 8u, 16u}) {
        PpmEncoder encoder;
        const std::vector<uint8_t> block = encode_block(encoder, {true, order, 1, -1}, text);
        EXPECT_GT(encoder.model().restart_count, 0u) << order;
        PpmModel model;
        MemoryPpmInput input(block);
        int32_t escape = 2;
        std::vector<uint8_t> window;
        const PpmBlockResult r = decode_block(model, input, escape, window);
        EXPECT_EQ(r.end, kPpmEscapeEndOfEntry) << order;
        EXPECT_TRUE(r.bytes == text) << order;
        EXPECT_EQ(input.position(), block.size()) << "the block ends after the coder's last four bytes";
    }
}

// Damaged data: decoding fails, the model is dropped, and a keep-model block
// after the failure fails too (the statistics may be half-updated); a block
// with new parameters starts over and decodes.
TEST(PpmModelDecode, ModelErrorDropsTheModel) {
    const std::vector<uint8_t> text = make_text(50000, 4);
    PpmEncoder encoder;
    const std::vector<uint8_t> good = encode_block(encoder, {true, 6, 1, -1}, text);
    // Code 0xFFFFFFFF against the root's 257 counts: beyond the scale.
    std::vector<uint8_t> stream = {0x25, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    stream = concat(stream, {0x00, 0, 0, 0, 0});
    stream = concat(stream, good);

    PpmModel model;
    MemoryPpmInput input(stream);
    int32_t escape = 2;
    ASSERT_EQ(model.start_block(input, escape), DecodeResult::Done);
    EXPECT_EQ(model.decode_symbol(), -1);
    EXPECT_EQ(model.decode_symbol(), -1) << "a dropped model decodes nothing";
    EXPECT_EQ(model.start_block(input, escape), DecodeResult::BadData);
    std::vector<uint8_t> window;
    // The failed keep-model start read only its flags byte; skip its coder bytes.
    for (int i = 0; i < 4; ++i) input.next_byte();
    const PpmBlockResult r = decode_block(model, input, escape, window);
    EXPECT_EQ(r.end, kPpmEscapeEndOfEntry);
    EXPECT_TRUE(r.bytes == text);
}

TEST(PpmModelDecode, ResetDropsTheModel) {
    PpmEncoder encoder;
    const std::vector<uint8_t> text = make_text(1000, 1);
    const std::vector<uint8_t> b1 = encode_block(encoder, {true, 4, 1, -1}, text, kPpmEscapeNextBlock);
    const std::vector<uint8_t> b2 = encode_block(encoder, {false, 0, 0, -1}, text);
    PpmModel model;
    MemoryPpmInput input(concat(b1, b2));
    int32_t escape = 2;
    std::vector<uint8_t> window;
    ASSERT_EQ(decode_block(model, input, escape, window).end, kPpmEscapeNextBlock);
    model.reset();
    EXPECT_EQ(model.start_block(input, escape), DecodeResult::BadData);
}

// The escape language our encoder writes, read back the way the LZ decoder
// reads it: escaped escape bytes, runs, matches, filter records.
TEST(PpmEncoderBlocks, EscapesDecodeAsWritten) {
    PpmEncoder encoder;
    std::vector<uint8_t> out;
    ASSERT_TRUE(encoder.start_block(out, {true, 6, 2, 0xE1}));
    std::vector<uint8_t> expected;
    auto literal = [&](const std::vector<uint8_t>& bytes) {
        encoder.encode_bytes(bytes.data(), bytes.size());
        expected.insert(expected.end(), bytes.begin(), bytes.end());
    };
    literal(make_text(5000, 2));
    literal({0xE1, 'a', 0xE1, 0xE1});                   // the escape byte itself
    literal(std::vector<uint8_t>(1000, 'z'));           // runs
    literal(make_random(3000, 3));
    ASSERT_TRUE(encoder.encode_match(2, 32));           // shortest, nearest
    for (int i = 0; i < 32; ++i) expected.push_back(expected[expected.size() - 2]);
    ASSERT_TRUE(encoder.encode_match(5000, kPpmMatchMaxLength));
    for (uint32_t i = 0; i < kPpmMatchMaxLength; ++i) expected.push_back(expected[expected.size() - 5000]);
    ASSERT_TRUE(encoder.encode_run(kPpmRunMaxLength));
    expected.insert(expected.end(), kPpmRunMaxLength, expected.back());
    std::vector<std::vector<uint8_t>> filters;
    for (size_t size : {1u, 6u, 7u, 262u, 263u, 3000u}) {
        const std::vector<uint8_t> body = make_random(size, static_cast<uint32_t>(size));
        ASSERT_TRUE(encoder.encode_filter_record(0x80, body.data(), body.size()));
        std::vector<uint8_t> record{static_cast<uint8_t>(0x80 | (size <= 6 ? size - 1 : size <= 262 ? 6 : 7))};
        record.insert(record.end(), body.begin(), body.end());
        filters.push_back(record);
    }
    encoder.encode_end_of_entry();
    ASSERT_TRUE(encoder.finish_block());

    PpmModel model;
    MemoryPpmInput input(out);
    int32_t escape = 2;
    std::vector<uint8_t> window;
    const PpmBlockResult r = decode_block(model, input, escape, window);
    EXPECT_EQ(escape, 0xE1);
    EXPECT_EQ(r.end, kPpmEscapeEndOfEntry);
    EXPECT_TRUE(r.bytes == expected);
    EXPECT_TRUE(r.filters == filters);
}

// Matches longer than one decoder step may safely write, and distances
// outside the window, are refused rather than written.
TEST(PpmEncoderBlocks, RefusesUnsafeCopies) {
    PpmEncoder encoder;
    std::vector<uint8_t> out;
    ASSERT_TRUE(encoder.start_block(out, {true, 4, 1, -1}));
    const size_t before = out.size();
    EXPECT_FALSE(encoder.encode_match(2, 260));
    EXPECT_FALSE(encoder.encode_match(2, 287));
    EXPECT_FALSE(encoder.encode_match(2, 31));
    EXPECT_FALSE(encoder.encode_match(1, 40));
    EXPECT_FALSE(encoder.encode_match(0x400000, 40));
    EXPECT_FALSE(encoder.encode_run(3));
    EXPECT_FALSE(encoder.encode_run(260));
    EXPECT_FALSE(encoder.encode_filter_record(0, nullptr, 0));
    EXPECT_EQ(out.size(), before);
    EXPECT_TRUE(encoder.encode_match(0x3FFFFF, 259));
}

TEST(PpmEncoderBlocks, RefusesHeadersWithoutACode) {
    PpmEncoder encoder;
    std::vector<uint8_t> out;
    EXPECT_FALSE(encoder.start_block(out, {false, 0, 0, -1})) << "no model to keep yet";
    EXPECT_FALSE(encoder.start_block(out, {true, 1, 1, -1}));
    EXPECT_FALSE(encoder.start_block(out, {true, 17, 1, -1}));
    EXPECT_FALSE(encoder.start_block(out, {true, 6, 0, -1}));
    EXPECT_FALSE(encoder.start_block(out, {true, 6, 257, -1}));
    EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace mv::test
