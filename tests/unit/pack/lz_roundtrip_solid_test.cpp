// Solid runs: one encoder and one decoder over several entries, the window,
// recent distances and tables carrying from entry to entry, tables kept or
// renewed at entry boundaries, and a non-solid entry resetting it all.
#include <gtest/gtest.h>

#include "lz_roundtrip_support.h"

namespace mv {
namespace {

struct Entry {
    std::vector<uint8_t> data;
    bool solid;
};

struct RunResult {
    std::vector<LzStats> per_entry;  // decoder counts of each entry alone
    std::vector<size_t> packed_sizes;
};

RunResult run_entries(const std::vector<Entry>& entries, const LzEncoderOptions& o) {
    LzEncoder encoder(o);
    lz_roundtrip::DecodeRun run;
    RunResult r;
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const Entry& e = entries[i];
        std::vector<uint8_t> packed = encoder.encode_entry(e.data.data(), e.data.size(), e.solid);
        run.decoder.clear_stats();
        std::vector<uint8_t> out = run.decode(packed, e.data.size(), e.solid);
        EXPECT_EQ(out.size(), e.data.size());
        EXPECT_TRUE(out == e.data);
        EXPECT_EQ(run.decoder.stats().early_flushes, 0u);
        r.per_entry.push_back(run.decoder.stats());
        r.packed_sizes.push_back(packed.size());
    }
    return r;
}

// A long first entry whose tables have codes for nearly everything the
// shorter ones after it need.
std::vector<Entry> similar_texts() {
    std::vector<Entry> v;
    v.push_back({lz_roundtrip::text_bytes(1000000, 30), false});
    for (uint32_t k = 0; k < 5; ++k) v.push_back({lz_roundtrip::text_bytes(20000 + 3000 * k, 31 + k), true});
    v.push_back({{}, true});  // an empty entry inside the run
    v.push_back({lz_roundtrip::text_bytes(7, 40), true});
    return v;
}

TEST(LzRoundTripSolid, LaterEntriesMatchIntoEarlierOnes) {
    std::vector<Entry> entries;
    std::vector<uint8_t> a = lz_roundtrip::text_bytes(100000, 41);
    entries.push_back({a, false});
    entries.push_back({a, true});  // the same bytes again: a few long matches
    LzEncoderOptions o;
    RunResult r = run_entries(entries, o);
    EXPECT_LT(r.packed_sizes[1], r.packed_sizes[0] / 50);
}

// Bytes from a 16-letter alphabet: the same statistics in every entry.
std::vector<uint8_t> letters(size_t n, uint32_t seed) {
    std::vector<uint8_t> v = lz_roundtrip::random_bytes(n, seed);
    for (auto& b : v) b = static_cast<uint8_t>('a' + (b & 15));
    return v;
}

TEST(LzRoundTripSolid, TablesKeptAcrossEntries) {
    // Literals only (matches switched off): the first entry's tables have a
    // code for every letter, so the entries after it need no tables of their
    // own, whether the policy asks for that or the cost decides it.
    std::vector<Entry> entries;
    entries.push_back({letters(100000, 70), false});
    for (uint32_t k = 0; k < 6; ++k) entries.push_back({letters(1500, 71 + k), true});
    entries.push_back({{}, true});
    for (LzTablePolicy policy : {LzTablePolicy::keep_when_possible, LzTablePolicy::automatic}) {
        LzEncoderOptions o;
        o.table_policy = policy;
        o.max_match_length = 2;
        o.use_short_matches = false;
        o.use_repeats = false;
        o.use_last_match = false;
        RunResult r = run_entries(entries, o);
        EXPECT_EQ(r.per_entry[0].table_reads, 1u);
        for (size_t i = 1; i < r.per_entry.size(); ++i) {
            EXPECT_EQ(r.per_entry[i].end_of_entry_keep_tables, 1u) << i;
            EXPECT_EQ(r.per_entry[i].table_reads, 0u) << i;
            EXPECT_EQ(r.per_entry[i].literals, entries[i].data.size()) << i;
        }
    }
    // With matches the later entries keep the tables when every symbol they
    // use has a code, and read new ones when not; both decode.
    LzEncoderOptions o;
    o.table_policy = LzTablePolicy::keep_when_possible;
    run_entries(similar_texts(), o);
    entries[0].data = letters(400000, 80);
    run_entries(entries, o);
}

TEST(LzRoundTripSolid, CompleteTablesLetEveryLaterEntryGoOn) {
    // Knowing more entries follow, the encoder ends each entry with tables
    // that code every symbol: later entries then start without tables when
    // that is cheaper (the small ones always), and the run gets smaller.
    std::vector<Entry> entries;
    entries.push_back({lz_roundtrip::text_bytes(300000, 90), false});
    for (uint32_t k = 0; k < 12; ++k) {
        auto e = lz_roundtrip::text_bytes(2000 + 500 * k, 91 + k);
        entries.push_back({e, true});
    }
    LzEncoderOptions o;
    RunResult plain = run_entries(entries, o);
    o.solid_run = true;
    RunResult complete = run_entries(entries, o);
    size_t plain_total = 0, complete_total = 0;
    uint32_t kept_plain = 0, kept_complete = 0;
    for (size_t i = 1; i < entries.size(); ++i) {
        plain_total += plain.packed_sizes[i];
        complete_total += complete.packed_sizes[i];
        kept_plain += plain.per_entry[i].table_reads == 0;
        kept_complete += complete.per_entry[i].table_reads == 0;
    }
    EXPECT_GE(kept_complete, 8u);
    EXPECT_GT(kept_complete, kept_plain);
    EXPECT_LT(complete_total, plain_total);
}

TEST(LzRoundTripSolid, TablesRenewedAtEveryEntry) {
    LzEncoderOptions o;
    o.renew_tables_after_entry = true;
    RunResult r = run_entries(similar_texts(), o);
    for (size_t i = 0; i < r.per_entry.size(); ++i) {
        EXPECT_EQ(r.per_entry[i].end_of_entry_new_tables, 1u) << i;
        EXPECT_GE(r.per_entry[i].table_reads, 1u) << i;
    }
}

TEST(LzRoundTripSolid, TablesRenewedInsideEntriesAndByCost) {
    for (LzTablePolicy policy : {LzTablePolicy::automatic, LzTablePolicy::renew_every_chunk}) {
        LzEncoderOptions o;
        o.table_policy = policy;
        o.chunk_symbols = 2048;
        std::vector<Entry> entries = similar_texts();
        entries.insert(entries.begin() + 3, Entry{lz_roundtrip::binary_bytes(60000, 50), true});
        RunResult r = run_entries(entries, o);
        uint64_t new_tables = 0;
        for (const LzStats& s : r.per_entry) new_tables += s.end_of_block_new_table;
        EXPECT_GT(new_tables, 0u);
    }
}

TEST(LzRoundTripSolid, RunPastTheWindowThenANonSolidEntry) {
    // 9.5 MiB in four entries: the decoder's window wraps and the encoder
    // drops history inside the fourth; entry three repeats entry one from
    // 3.75 MiB back. A non-solid entry afterwards starts from nothing.
    std::vector<uint8_t> text = lz_roundtrip::text_bytes(3 << 20, 60);
    std::vector<Entry> entries;
    entries.push_back({text, false});
    entries.push_back({lz_roundtrip::binary_bytes(3 << 18, 61), true});
    entries.push_back({text, true});
    entries.push_back({lz_roundtrip::text_bytes(2 << 20, 62), true});
    entries.push_back({lz_roundtrip::text_bytes(30000, 63), false});
    entries.push_back({lz_roundtrip::text_bytes(30000, 64), true});
    LzEncoderOptions o;
    o.level = 2;
    RunResult r = run_entries(entries, o);
    EXPECT_LT(r.packed_sizes[2], r.packed_sizes[0] / 50);
    EXPECT_EQ(r.per_entry[4].table_reads, 1u);
}

}  // namespace
}  // namespace mv
