// LZ blocks symbol by symbol: every symbol kind, the length bonuses, the
// low-distance repeats, block ends and solid continuation, the size cut-off,
// damaged and truncated streams, and the window border where one symbol
// fills exactly the room left before unwritten bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/unit/unpack/lz_stream_builder.h"
#include "unpack/lz_decoder.h"

namespace mv {
namespace {

using test::LzStreamBuilder;
using test::MemoryChannel;

std::vector<uint8_t> noise(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return v;
}

struct Decoded {
    std::vector<uint8_t> output;
    std::vector<uint32_t> writes;
    LzStats stats;
    size_t consumed;
};

Decoded decode_one(const std::vector<uint8_t>& packed, int64_t dest_size) {
    MemoryChannel channel(packed);
    LzDecoder decoder(channel);
    EXPECT_TRUE(decoder.ok());
    decoder.count_symbols(true);
    decoder.set_dest_size(dest_size);
    decoder.decode(29, false);
    return {channel.output, channel.writes, decoder.stats(), channel.pos};
}

// About 4.2 MB of output that is not periodic: a noise prefix, then long
// matches each followed by one fresh literal.
void fill_far_history(LzStreamBuilder& b, size_t total) {
    b.literals(noise(4096, 1));
    std::vector<uint8_t> fresh = noise(total / 200 + 1, 2);
    size_t k = 0;
    while (b.out.size() < total) {
        b.long_match(258, 4096 - 37);
        b.literal(fresh[k++]);
    }
}

TEST(LzDecoder, EverySymbolKindDecodesAsModelled) {
    LzStreamBuilder b;
    b.tables();
    fill_far_history(b, 4200000);
    // Every distance code, at the low and the high end of its range, and
    // every length code.
    for (uint32_t c = 0; c < 60; ++c) {
        uint32_t low = lz::kDistance.base[c] + 1;
        uint32_t high = lz::kDistance.base[c] + (1u << lz::kDistance.bits[c]);
        uint32_t length_code = c % 28;
        uint32_t length = lz::kLengthBase[length_code] + 3 + (1u << lz::kLengthBits[length_code]) - 1;
        b.long_match(length + (low >= 0x2000) + (low >= 0x40000), low);
        b.literal(static_cast<uint8_t>(c));
        b.long_match(lz::kLengthBase[length_code] + 3 + (high >= 0x2000) + (high >= 0x40000), high);
    }
    for (uint32_t i = 0; i < 8; ++i) {
        b.short_match(lz::kShortBase[i] + 1);
        b.short_match(lz::kShortBase[i] + (1u << lz::kShortBits[i]));
    }
    for (uint32_t i = 0; i < 4; ++i) b.repeat_match(i, 2 + 5 * i);
    b.repeat_match(0, 257);
    b.last_match();
    b.long_match(20, 70000);
    b.long_match(20, 90000, true);  // 69999 and 89999 share the low bits 15
    b.end_of_block(false);
    ASSERT_FALSE(b.failed);
    Decoded d = decode_one(b.bytes(), static_cast<int64_t>(b.out.size()));
    ASSERT_EQ(d.output.size(), b.out.size());
    EXPECT_TRUE(d.output == b.out);
    for (uint32_t c = 0; c < 60; ++c) EXPECT_GT(d.stats.distance_codes[c], 0u) << "distance code " << c;
    for (uint32_t c = 0; c < 28; ++c) EXPECT_GT(d.stats.length_codes[c], 0u) << "length code " << c;
    for (uint32_t i = 0; i < 4; ++i) EXPECT_GT(d.stats.repeat_matches[i], 0u);
    EXPECT_EQ(d.stats.short_matches, 16u);
    EXPECT_EQ(d.stats.last_matches, 1u);
    EXPECT_EQ(d.stats.low_distance_repeats, 1u);
    EXPECT_GT(d.stats.length_bonus_one, 0u);
    EXPECT_GT(d.stats.length_bonus_two, 0u);
    EXPECT_EQ(d.stats.end_of_entry_keep_tables, 1u);
}

// Copies of every shape: overlapping runs with short distances, sources a
// word or more behind, sources an earlier lap ahead in the buffer (nearly
// the window size away), matches ending at the window's end and wrapping.
TEST(LzDecoder, MatchCopiesOfEveryOverlapAndPlace) {
    LzStreamBuilder b;
    b.tables();
    fill_far_history(b, 4194304 - 3000);
    const uint32_t distances[] = {1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 100, 4194304 - 1, 4194304 - 5, 4194304 - 20,
                                  4194304};
    const uint32_t lengths[] = {3, 4, 7, 8, 9, 15, 16, 17, 33, 100, 258};
    uint32_t n = 0;
    for (int lap = 0; lap < 2; ++lap) {
        for (uint32_t d : distances) {
            for (uint32_t l : lengths) {
                if (d > b.out.size()) continue;
                b.long_match(l + (d >= 0x2000) + (d >= 0x40000), d);
                b.literal(static_cast<uint8_t>(n++));
            }
        }
        // Up to a few bytes before the window's end, so the next matches end
        // at it or wrap across it.
        size_t end = size_t{4194304} * static_cast<size_t>(lap + 1);
        while (b.out.size() + 300 < end) b.long_match(258, 1000);
        while (b.out.size() < end - 5) b.literal('w');
        b.short_match(7);
        b.long_match(9, 77);
        b.long_match(40, 3);
    }
    b.end_of_block(false);
    ASSERT_FALSE(b.failed);
    Decoded out = decode_one(b.bytes(), static_cast<int64_t>(b.out.size()));
    ASSERT_EQ(out.output.size(), b.out.size());
    EXPECT_TRUE(out.output == b.out);
}

TEST(LzDecoder, LengthBonusStartsAt8192And262144) {
    // Length code 2 (length 5) with distances on both sides of each step;
    // the codes are written by hand so the test does not share the rule.
    struct Case {
        uint32_t distance, bonus;
    } cases[] = {{8191, 0}, {8192, 1}, {262143, 1}, {262144, 2}};
    for (const Case& c : cases) {
        LzStreamBuilder b;
        b.tables();
        fill_far_history(b, 270000);
        size_t before = b.out.size();
        b.symbol(lz::kFirstLong + 2);
        uint32_t d = c.distance - 1;
        uint32_t code = 59;
        while (lz::kDistance.base[code] > d) --code;
        b.code(LzStreamBuilder::kDist, code);
        uint32_t extra = d - lz::kDistance.base[code];
        b.w.put(extra >> 4, lz::kDistance.bits[code] - 4);
        b.code(LzStreamBuilder::kLow, extra & 15);
        std::vector<uint8_t> copied;
        for (uint32_t k = 0; k < 5 + c.bonus; ++k) copied.push_back(b.out[before - c.distance + k]);
        b.expect(copied);
        b.end_of_block(false);
        Decoded out = decode_one(b.bytes(), 1 << 30);
        EXPECT_EQ(out.output.size(), before + 5 + c.bonus) << "distance " << c.distance;
        EXPECT_TRUE(out.output == b.out) << "distance " << c.distance;
    }
}

TEST(LzDecoder, LowDistanceRepeatCoversSixteenDistances) {
    LzStreamBuilder b;
    b.tables();
    b.literals(noise(5000, 3));
    // Distance code 20 (base 1024, 9 extra bits): 5 from the stream, 4 from
    // the low code.
    b.long_match(4, 1025 + 5);   // low value 5 (distance - 1 = 1029: low bits 0101)
    b.long_match(4, 1041 + 5, true);  // low symbol 16: this and 15 more take 5
    for (int i = 0; i < 15; ++i) b.long_match(3 + i % 4, (i % 2 ? 1025 : 1041) + 5);
    b.long_match(4, 1025 + 9);   // a low symbol again
    b.end_of_block(false);
    ASSERT_FALSE(b.failed);
    Decoded d = decode_one(b.bytes(), 1 << 20);
    EXPECT_TRUE(d.output == b.out);
    EXPECT_EQ(d.stats.low_distance_repeats, 1u);
    EXPECT_EQ(d.stats.low_distance_reused, 15u);
    EXPECT_EQ(d.stats.low_distance_codes, 2u);
}

TEST(LzDecoder, LastMatchBeforeAnyMatchWritesNothing) {
    LzStreamBuilder b;
    b.tables();
    b.literal('x');
    b.last_match();
    b.literal('y');
    b.short_match(2);
    b.last_match();  // repeats the 2 bytes
    b.end_of_block(false);
    Decoded d = decode_one(b.bytes(), 100);
    EXPECT_EQ(std::string(d.output.begin(), d.output.end()), "xyxyxy");
    EXPECT_EQ(d.stats.empty_last_matches, 1u);
    EXPECT_EQ(d.stats.last_matches, 1u);
}

TEST(LzDecoder, NewTablesInsideAnEntryWithDeltasAndRunCodes) {
    LzStreamBuilder b;
    b.tables(false, true);
    b.literals(noise(300, 4));
    b.long_match(40, 100);
    b.end_of_block(true);
    // New main code: 0..200 in 9 bits, the rest in 10; distances 5..59 unused.
    for (uint32_t i = 0; i < lz::kMainSize; ++i) b.lengths()[i] = i <= 200 ? 9 : 10;
    for (uint32_t i = 5; i < lz::kDistanceSize; ++i) b.lengths()[LzStreamBuilder::kDist + i] = 0;
    b.tables(true, true);
    b.literals(noise(100, 5));
    b.long_match(30, 3);
    b.repeat_match(1, 9);
    b.end_of_block(false);
    Decoded d = decode_one(b.bytes(), 1 << 20);
    EXPECT_TRUE(d.output == b.out);
    EXPECT_EQ(d.stats.table_reads, 2u);
    EXPECT_EQ(d.stats.end_of_block_new_table, 1u);
}

// Entry 1 ends with 00 (tables kept) or 01 (new tables at the next start);
// the solid entry 2 reads tables exactly when 01 was sent.
TEST(LzDecoder, SolidEntryKeepsOrRenewsTablesByTheEndBits) {
    for (bool renew : {false, true}) {
        for (bool second_has_tables : {false, true}) {
            LzStreamBuilder b;
            b.next_entry(false);
            b.tables();
            b.literals(noise(3000, 6));
            b.long_match(50, 1234);
            b.end_of_block(false, renew);
            std::vector<uint8_t> first = b.bytes();
            std::vector<uint8_t> first_out = b.entry_output();

            b.next_entry(true);
            if (second_has_tables) {
                b.lengths()[0] = 10;
                b.tables(true);
            }
            b.literals(noise(50, 7));
            b.long_match(100, 3000);  // reaches back into entry 1
            b.repeat_match(1, 7);     // the distance of entry 1's match
            b.end_of_block(false);
            std::vector<uint8_t> second_out = b.entry_output();

            MemoryChannel channel(first);
            LzDecoder decoder(channel);
            decoder.set_dest_size(static_cast<int64_t>(first_out.size()));
            decoder.decode(29, false);
            ASSERT_TRUE(channel.output == first_out);
            channel.next_input(b.bytes());
            decoder.set_dest_size(static_cast<int64_t>(second_out.size()));
            decoder.decode(29, true);
            bool should_match = renew == second_has_tables;
            EXPECT_EQ(channel.output == second_out, should_match) << "renew " << renew << " tables " << second_has_tables;
        }
    }
}

TEST(LzDecoder, NonSolidEntryStartsFromTheResetState) {
    LzStreamBuilder b;
    b.tables();
    b.literals(noise(500, 8));
    b.long_match(10, 300);
    b.end_of_block(false);
    MemoryChannel channel(b.bytes());
    LzDecoder decoder(channel);
    decoder.set_dest_size(1 << 20);
    decoder.decode(29, false);
    std::vector<uint8_t> first = channel.output;
    // Same stream again, not solid: same output (tables read anew, window
    // position and distances back at 0).
    channel.next_input(b.bytes());
    decoder.decode(29, false);
    EXPECT_TRUE(channel.output == first);
    EXPECT_TRUE(first == b.out);
}

TEST(LzDecoder, OutputPastDestSizeIsCutOff) {
    LzStreamBuilder b;
    b.tables();
    b.literals(noise(1000, 9));
    b.end_of_block(false);
    Decoded d = decode_one(b.bytes(), 600);
    ASSERT_EQ(d.output.size(), 600u);
    EXPECT_TRUE(std::equal(d.output.begin(), d.output.end(), b.out.begin()));
}

TEST(LzDecoder, DecodingStopsAtTheFirstFlushPastDestSize) {
    LzStreamBuilder b;
    b.tables();
    fill_far_history(b, 9000000);
    b.end_of_block(false);
    std::vector<uint8_t> packed = b.bytes();
    Decoded d = decode_one(packed, 100);
    EXPECT_EQ(d.output.size(), 100u);
    // The first flush came after about 4 MiB of output; the rest of the
    // stream was never read.
    EXPECT_LT(d.consumed, packed.size() * 3 / 4);
}

TEST(LzDecoder, StreamWithoutPaddingDecodesOverTheLastBytes) {
    LzStreamBuilder b;
    b.tables();
    b.literals(noise(777, 10));
    b.long_match(200, 700);
    b.end_of_block(false);
    Decoded d = decode_one(b.bytes(0), 1 << 20);
    EXPECT_TRUE(d.output == b.out);
}

TEST(LzDecoder, DamagedAndTruncatedStreamsEndEarlyWithinTheSize) {
    LzStreamBuilder b;
    b.tables();
    fill_far_history(b, 600000);
    b.end_of_block(false);
    std::vector<uint8_t> whole = b.bytes();
    int64_t size = static_cast<int64_t>(b.out.size());

    std::vector<uint8_t> truncated(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
    Decoded t = decode_one(truncated, size);
    EXPECT_LE(t.output.size(), b.out.size());
    EXPECT_FALSE(t.output == b.out);
    ASSERT_GE(t.output.size(), 4096u);
    EXPECT_TRUE(std::equal(t.output.begin(), t.output.begin() + 4096, b.out.begin()));

    // A channel failure ends the entry at once.
    MemoryChannel failing(whole);
    failing.fail_after = 0;
    LzDecoder decoder(failing);
    decoder.set_dest_size(size);
    decoder.decode(29, false);
    EXPECT_TRUE(failing.output.empty());

    // Bit flips: never more than the size, whatever comes out.
    for (size_t at = 10; at < whole.size(); at += whole.size() / 7) {
        std::vector<uint8_t> bad = whole;
        bad[at] ^= 0x5A;
        Decoded f = decode_one(bad, size);
        EXPECT_LE(f.output.size(), b.out.size());
    }
}

TEST(LzDecoder, RepeatOfAMissingFirstLengthFailsTheTables) {
    test::BitWriter w;
    w.put(0, 2);
    for (int i = 0; i < 20; ++i) w.put(5, 4);  // pre-code: all 5 bits; code of 16 is 10000
    w.put(16, 5);
    w.put(0, 3);
    for (int i = 0; i < 200; ++i) w.put(0, 8);
    Decoded d = decode_one(w.bytes(), 100);
    EXPECT_TRUE(d.output.empty());
    EXPECT_EQ(d.stats.table_reads, 0u);
}

TEST(LzDecoder, OtherVersionsAndPpmBlocksWriteNothing) {
    LzStreamBuilder b;
    b.tables();
    b.literals(noise(100, 11));
    b.end_of_block(false);
    MemoryChannel channel(b.bytes());
    LzDecoder decoder(channel);
    decoder.set_dest_size(1000);
    decoder.decode(20, false);
    EXPECT_TRUE(channel.output.empty());
    EXPECT_EQ(channel.reads, 0);
    decoder.decode(36, false);
    EXPECT_TRUE(channel.output == b.out);

    // A block whose first bit is 1 is a PPM block; without a model that can
    // start it, the entry ends with nothing written.
    MemoryChannel ppm(std::vector<uint8_t>{0x80 | 0x20, 0x05, 0x40, 0, 0, 0, 0, 0});
    LzDecoder text_decoder(ppm);
    text_decoder.set_dest_size(1000);
    text_decoder.decode(29, false);
    EXPECT_TRUE(ppm.output.empty());
}

// One symbol writes exactly the room that is left before the unwritten
// bytes (260 bytes: length code maximum and bonus 2). The window must be
// written out before the copy, not overwritten; one byte more room keeps the
// usual timing (no early write).
TEST(LzDecoder, MatchFillingTheWindowToItsBorderLosesNothing) {
    for (uint32_t room : {260u, 261u}) {
        LzStreamBuilder b;
        b.tables();
        b.literals(noise(256, 12));
        uint32_t target = lz::kWindowSize - room;
        std::vector<uint8_t> fresh = noise(20000, 13);
        size_t k = 0;
        while (b.out.size() + 258 + 1 <= target - 300) {
            b.long_match(258, 255);
            b.literal(fresh[k++]);
        }
        while (b.out.size() < target) {
            uint32_t left = static_cast<uint32_t>(target - b.out.size());
            if (left >= 2 * 258) {
                b.long_match(258, 200);
            } else if (left > 258) {
                b.long_match(left / 2, 200);
            } else if (left >= 3) {
                b.long_match(left, 200);
            } else {
                b.literal(fresh[k++]);
            }
        }
        ASSERT_EQ(b.out.size(), target);
        b.long_match(260, 300000);
        b.literals({'E', 'N', 'D'});
        b.end_of_block(false);
        ASSERT_FALSE(b.failed);
        Decoded d = decode_one(b.bytes(), static_cast<int64_t>(b.out.size()));
        ASSERT_EQ(d.output.size(), b.out.size()) << "room " << room;
        EXPECT_TRUE(d.output == b.out) << "room " << room;
        if (room == 260) {
            EXPECT_EQ(d.stats.early_flushes, 1u);
            ASSERT_GE(d.writes.size(), 1u);
            EXPECT_EQ(d.writes[0], target);
        } else {
            EXPECT_EQ(d.stats.early_flushes, 0u);
            ASSERT_GE(d.writes.size(), 1u);
            EXPECT_EQ(d.writes[0], target + 260);
        }
    }
}

}  // namespace
}  // namespace mv
