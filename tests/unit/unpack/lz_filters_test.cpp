// Filter records: where the flush cuts the output around filtered blocks,
// blocks that are not yet complete, chains on one block, the reset by
// number 0, and records that fail half-way. The filter machine here leaves
// blocks unchanged, so the tests look at the pieces written, the runs and
// the pending list.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/unit/unpack/lz_stream_builder.h"
#include "unpack/lz_decoder.h"

namespace mv {
namespace {

using test::BitWriter;
using test::LzStreamBuilder;
using test::MemoryChannel;
using test::put_number;

constexpr uint8_t kNumber = 0x80, kLength = 0x20, kRegisters = 0x10, kGlobal = 0x08;

std::vector<uint8_t> letters(size_t n, uint8_t from) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(from + i % 26);
    return v;
}

struct Record {
    uint8_t flags;
    uint32_t number = 0;  // with kNumber: the coded k (filter k - 1; 0 resets)
    uint32_t start = 0;
    uint32_t length = 0;  // with kLength
    bool define = false;  // a new filter: code follows
    uint32_t code_size = 1;
    uint32_t global_size = 0;  // with kGlobal
};

void add_record(LzStreamBuilder& b, const Record& r) {
    BitWriter p;
    if (r.flags & kNumber) put_number(p, r.number);
    put_number(p, r.start);
    if (r.flags & kLength) put_number(p, r.length);
    if (r.flags & kRegisters) {
        p.put(0x01, 7);
        put_number(p, 77);
    }
    if (r.define) {
        put_number(p, r.code_size);
        for (uint32_t i = 0; i < r.code_size && i < 64; ++i) p.put(0x5A, 8);
    }
    if (r.flags & kGlobal) {
        put_number(p, r.global_size);
        for (uint32_t i = 0; i < r.global_size && i < 64; ++i) p.put(i, 8);
    }
    p.align();
    std::vector<uint8_t> bytes = p.bytes();
    uint32_t n = static_cast<uint32_t>(bytes.size());
    uint8_t size_code = n <= 6 ? static_cast<uint8_t>(n - 1) : n < 263 ? 6 : 7;
    b.filter_record(static_cast<uint8_t>(r.flags | size_code), bytes);
}

struct Outcome {
    std::vector<uint8_t> output;
    std::vector<uint32_t> writes;
    LzStats stats;
    uint32_t pending;
    uint32_t defined;
};

Outcome run(const LzStreamBuilder& b) {
    MemoryChannel channel(b.bytes());
    LzDecoder decoder(channel);
    decoder.set_dest_size(1 << 20);
    decoder.decode(29, false);
    return {channel.output, channel.writes, decoder.stats(), decoder.pending_filter_count(), decoder.filter_count()};
}

TEST(LzFilters, CompleteBlockIsWrittenAsItsOwnPiece) {
    LzStreamBuilder b;
    b.tables();
    b.literals(letters(100, 'a'));
    add_record(b, {kNumber | kLength | kRegisters, 1, 0, 200, true});
    b.literals(letters(900, 'A'));
    b.end_of_block(false);
    Outcome r = run(b);
    EXPECT_TRUE(r.output == b.out);
    EXPECT_EQ(r.writes, (std::vector<uint32_t>{100, 200, 700}));
    EXPECT_EQ(r.stats.filter_runs, 1u);
    EXPECT_EQ(r.pending, 0u);
    EXPECT_EQ(r.defined, 1u);
}

TEST(LzFilters, StartBonusOf258) {
    LzStreamBuilder b;
    b.tables();
    b.literals(letters(100, 'a'));
    add_record(b, {kNumber | kLength | 0x40, 1, 2, 100, true});  // start 2 + 258
    b.literals(letters(900, 'A'));
    b.end_of_block(false);
    Outcome r = run(b);
    EXPECT_TRUE(r.output == b.out);
    EXPECT_EQ(r.writes, (std::vector<uint32_t>{360, 100, 540}));
}

// A block longer than what has been decoded stops the flush at its start;
// the next solid entry completes it and writes it whole.
TEST(LzFilters, IncompleteBlockWaitsForTheNextSolidEntry) {
    LzStreamBuilder b;
    b.next_entry(false);
    b.tables();
    b.literals(letters(100, 'a'));
    add_record(b, {kNumber | kLength, 1, 0, 2000, true});
    b.literals(letters(900, 'A'));
    b.end_of_block(false);
    std::vector<uint8_t> first = b.bytes();
    b.next_entry(true);
    b.literals(letters(1500, 'a'));
    b.end_of_block(false);

    MemoryChannel channel(first);
    LzDecoder decoder(channel);
    decoder.set_dest_size(1000);
    decoder.decode(29, false);
    EXPECT_EQ(channel.writes, (std::vector<uint32_t>{100}));
    EXPECT_EQ(decoder.pending_filter_count(), 1u);

    channel.next_input(b.bytes());
    decoder.set_dest_size(2400);
    decoder.decode(29, true);
    EXPECT_EQ(channel.writes, (std::vector<uint32_t>{2000, 400}));
    EXPECT_TRUE(std::equal(channel.output.begin(), channel.output.end(), b.out.begin() + 100));
    EXPECT_EQ(decoder.pending_filter_count(), 0u);
}

// A non-solid entry starts without the filters of the one before: its
// pending block is dropped and filter numbers start again at 0.
TEST(LzFilters, NonSolidEntryDropsPendingFilters) {
    LzStreamBuilder b;
    b.next_entry(false);
    b.tables();
    b.literals(letters(100, 'a'));
    add_record(b, {kNumber | kLength, 1, 0, 5000, true});
    b.literals(letters(100, 'a'));
    b.end_of_block(false);
    std::vector<uint8_t> first = b.bytes();
    b.next_entry(false);
    b.tables();
    b.literals(letters(300, 'A'));
    add_record(b, {kNumber | kLength, 1, 0, 50, true});  // number 0 is new again
    b.literals(letters(100, 'A'));
    b.end_of_block(false);

    MemoryChannel channel(first);
    LzDecoder decoder(channel);
    decoder.set_dest_size(200);
    decoder.decode(29, false);
    EXPECT_EQ(decoder.pending_filter_count(), 1u);
    channel.next_input(b.bytes());
    decoder.set_dest_size(400);
    decoder.decode(29, false);
    EXPECT_TRUE(channel.output == b.entry_output());
    EXPECT_EQ(channel.writes, (std::vector<uint32_t>{300, 50, 50}));
    EXPECT_EQ(decoder.filter_count(), 1u);
    EXPECT_EQ(decoder.pending_filter_count(), 0u);
}

// A second filter on the same block whose length is the first one's output
// size runs on that output, and only the last output is written.
TEST(LzFilters, FiltersOnOneBlockRunAsAChain) {
    for (uint32_t second_length : {200u, 150u}) {
        LzStreamBuilder b;
        b.tables();
        b.literals(letters(100, 'a'));
        add_record(b, {kNumber | kLength, 1, 0, 200, true});
        add_record(b, {kNumber | kLength, 1, 0, second_length});
        b.literals(letters(900, 'A'));
        b.end_of_block(false);
        Outcome r = run(b);
        EXPECT_TRUE(r.output == b.out);
        EXPECT_EQ(r.writes, (std::vector<uint32_t>{100, 200, 700}));
        bool chained = second_length == 200;
        EXPECT_EQ(r.stats.filter_runs, chained ? 2u : 1u);
        // Not chained, the second block starts inside what was already
        // written and waits there.
        EXPECT_EQ(r.pending, chained ? 0u : 1u);
    }
}

TEST(LzFilters, LengthOfTheLastUseIsReused) {
    LzStreamBuilder b;
    b.tables();
    b.literals(letters(100, 'a'));
    add_record(b, {kNumber | kLength, 1, 0, 50, true});
    b.literals(letters(100, 'a'));
    add_record(b, {0, 0, 10});  // the last filter again, its last length 50
    b.literals(letters(800, 'A'));
    b.end_of_block(false);
    Outcome r = run(b);
    EXPECT_TRUE(r.output == b.out);
    EXPECT_EQ(r.writes, (std::vector<uint32_t>{100, 50, 60, 50, 740}));
    EXPECT_EQ(r.stats.filter_runs, 2u);
}

TEST(LzFilters, NumberZeroDiscardsEveryFilter) {
    LzStreamBuilder b;
    b.tables();
    b.literals(letters(100, 'a'));
    add_record(b, {kNumber | kLength, 1, 0, 10, true});
    add_record(b, {kNumber | kLength, 2, 20, 10, true});
    add_record(b, {kNumber | kLength, 0, 50, 10, true});
    b.literals(letters(900, 'A'));
    b.end_of_block(false);
    Outcome r = run(b);
    EXPECT_TRUE(r.output == b.out);
    EXPECT_EQ(r.defined, 1u);
    EXPECT_EQ(r.stats.filter_runs, 1u);
    EXPECT_EQ(r.writes, (std::vector<uint32_t>{150, 10, 840}));
}

// A record that fails ends the entry and changes nothing: no filter is
// defined by it and no pending slot is left.
TEST(LzFilters, RecordThatFailsHalfWayLeavesNoTrace) {
    struct Case {
        const char* what;
        Record record;
    } cases[] = {
        {"code size 0", {kNumber | kLength, 2, 0, 10, true, 0}},
        {"code size 65536", {kNumber | kLength, 2, 0, 10, true, 65536}},
        {"global data of 65536", {kNumber | kLength | kGlobal, 1, 0, 10, false, 1, 65536}},
        {"global data longer than the record", {kNumber | kGlobal, 1, 0, 0, false, 1, 500}},
        {"number beyond the defined ones", {kNumber | kLength, 5, 0, 10, true}},
    };
    for (const Case& c : cases) {
        LzStreamBuilder b;
        b.tables();
        b.literals(letters(100, 'a'));
        add_record(b, {kNumber | kLength, 1, 0, 50, true});
        b.literals(letters(100, 'a'));
        add_record(b, c.record);
        b.literals(letters(100, 'A'));  // never reached
        b.end_of_block(false);
        Outcome r = run(b);
        EXPECT_EQ(r.defined, 1u) << c.what;
        EXPECT_EQ(r.pending, 0u) << c.what;
        EXPECT_EQ(r.stats.filter_records, 1u) << c.what;
        EXPECT_EQ(r.writes, (std::vector<uint32_t>{100, 50, 50})) << c.what;
    }
}

// User data may fill a record up to the size its 16-bit length allows;
// the record is read over its whole length, not a first part of it.
TEST(LzFilters, LargeUserDataIsReadOverTheWholeRecord) {
    for (uint32_t user_size : {32759u, 40000u, 65500u}) {
        LzStreamBuilder b;
        b.tables();
        b.literals(letters(100, 'a'));
        BitWriter p;
        put_number(p, 1);   // a new filter, number 0
        put_number(p, 0);   // start
        put_number(p, 50);  // length
        put_number(p, 1);   // code size
        p.put(0x5A, 8);
        put_number(p, user_size);
        for (uint32_t i = 0; i < user_size; ++i) p.put(i & 0xFF, 8);
        p.align();
        ASSERT_LT(p.bytes().size(), 65536u);
        b.filter_record(kNumber | kLength | kGlobal | 7, p.bytes());
        b.literals(letters(900, 'A'));
        b.end_of_block(false);
        Outcome r = run(b);
        EXPECT_TRUE(r.output == b.out) << user_size;
        EXPECT_EQ(r.stats.filter_records, 1u) << user_size;
        EXPECT_EQ(r.stats.filter_runs, 1u) << user_size;
        EXPECT_EQ(r.writes, (std::vector<uint32_t>{100, 50, 850})) << user_size;
    }
}

TEST(LzFilters, RecordTooShortForItsFieldsFails) {
    LzStreamBuilder b;
    b.tables();
    b.literals(letters(100, 'a'));
    // One byte: number 1 in 6 bits, then the start needs 6 bits more.
    BitWriter p;
    put_number(p, 1);
    p.align();
    b.filter_record(kNumber | kLength | 0, p.bytes());
    b.end_of_block(false);
    Outcome r = run(b);
    EXPECT_EQ(r.defined, 0u);
    EXPECT_EQ(r.pending, 0u);
    EXPECT_EQ(r.output.size(), 100u);
}

}  // namespace
}  // namespace mv
