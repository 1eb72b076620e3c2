// The entropy half of the LZ encoder: takes the parser's symbols in chunks,
// decides where blocks end (merging chunks while one table serves them better
// than two, keeping the previous tables when they still fit), builds the
// 15-bit-limited Huffman tables, codes them absolutely or as deltas through
// the pre-code, and writes the bits. It mirrors the decoder's table state
// (tables valid, previous lengths, low-distance repeat state) across the
// entries of a solid stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/bit_writer.h"
#include "pack/lz_codes.h"

namespace mv {

// One coded item as the decoder will see it. symbol is the main symbol;
// length is the number of bytes the decoder copies (for 271..298 it includes
// the far-distance bonus); distance is the match distance.
struct LzToken {
    uint32_t distance;
    uint16_t length;
    uint16_t symbol;  // bits 0..8 main symbol; bits 14..15 low-distance mode (set by the coder)
};

enum class LzTableCoding : uint8_t { automatic, absolute, delta };
enum class LzTablePolicy : uint8_t {
    automatic,           // by estimated cost
    renew_every_chunk,   // each chunk gets its own tables
    keep_when_possible,  // reuse the previous tables whenever every symbol has a code in them
};

// What the coder wrote, for tests and tuning.
struct LzCoderStats {
    uint64_t literals = 0;
    uint64_t last_matches = 0;      // 258
    uint64_t repeats[4] = {};       // 259..262
    uint64_t short_matches = 0;     // 263..270
    uint64_t matches = 0;           // 271..298
    uint64_t distance_codes[60] = {};
    uint64_t low_explicit = 0;      // low symbols 0..15
    uint64_t low_repeat_symbols = 0;  // low symbol 16
    uint64_t tables_absolute = 0;
    uint64_t tables_delta = 0;
    uint64_t tables_kept = 0;       // blocks that reused the previous tables
    uint64_t entries_ended_keep = 0;   // end of entry, tables stay valid
    uint64_t entries_ended_renew = 0;  // end of entry, next entry reads new tables
    uint32_t longest_copy = 0;      // most bytes one symbol makes the decoder copy
    uint64_t filter_records = 0;    // 257
};

class LzBlockCoder {
public:
    struct Settings {
        LzTableCoding coding = LzTableCoding::automatic;
        LzTablePolicy policy = LzTablePolicy::automatic;
        bool low_repeats = true;
        // Give every symbol a code in the tables an entry ends with, so the
        // next entry of a solid run can always go on with them.
        bool complete_final_tables = false;
        uint32_t max_block_tokens = 1u << 18;
        // Weigh where blocks end by the counts' entropy and a rough table
        // size instead of building the tables for each trial.
        bool entropy_estimates = false;
    };

    void configure(const Settings& s) { settings_ = s; }
    // The decoder's reset of a non-solid entry: no valid tables, previous
    // lengths zero.
    void reset();
    void begin_entry(BitWriter* out);
    // Symbol counts of some tokens, as the tables see them.
    struct Counts {
        uint32_t main[lzcodes::kMainSize];
        uint32_t distance[lzcodes::kDistanceSize];
        uint32_t low[lzcodes::kLowDistanceSize];
        uint32_t repeat[lzcodes::kRepeatSize];
        void clear();
        void add(const Counts& o);
    };
    static void count_tokens(const LzToken* t, size_t n, Counts& c);
    // counted: the chunk's counts when the caller has them (else counted here).
    void add_chunk(const LzToken* tokens, size_t count, const Counts* counted = nullptr);
    // Keeps the bytes of a filter record until its token (symbol 257,
    // distance = the returned index) is written; valid for the entry.
    uint32_t add_filter_record(std::vector<uint8_t> bytes) {
        records_.push_back(std::move(bytes));
        return static_cast<uint32_t>(records_.size() - 1);
    }
    // Writes what is open, then the end of the entry; renew_next makes the
    // next solid entry start with new tables.
    void finish_entry(bool renew_next);

    const LzCoderStats& stats() const { return stats_; }

private:
    struct TableCode {
        uint8_t precode_lengths[lzcodes::kPrecodeSize];
        uint16_t precode_codes[lzcodes::kPrecodeSize];
        std::vector<uint32_t> items;  // symbol | extra value << 8
        bool delta = false;
        uint64_t bits = 0;
    };

    void clear_open();
    void append_open(const LzToken* tokens, size_t count);
    uint64_t estimate_block_bits(const Counts& c) const;
    // Decides the low-distance modes of the open block's tokens starting
    // from low value `prev`; fills low counts; returns the final low value.
    uint32_t plan_low(uint32_t prev, uint32_t* low_counts);
    static void encode_table(const uint8_t* lengths, const uint8_t* previous, bool delta, TableCode& tc);
    void write_table(const TableCode& tc);
    void close_block(bool force_new, bool last_of_entry);
    void emit_tokens();
    void lengths_from_counts(const Counts& c, uint8_t* lengths) const;

    Settings settings_;
    BitWriter* out_ = nullptr;
    bool tables_valid_ = false;
    uint8_t lengths_[lzcodes::kTablesSize] = {};  // current tables = the decoder's previous lengths
    uint16_t codes_[lzcodes::kTablesSize] = {};
    uint32_t low_prev_ = 0;

    std::vector<LzToken> open_;
    // The open block's tokens with a low part: their places in open_, their
    // low values, and (made by plan_low once per block) their runs.
    std::vector<uint32_t> low_index_;
    std::vector<uint8_t> low_value_;
    std::vector<uint32_t> low_run_;
    bool low_runs_ready_ = false;
    std::vector<std::vector<uint8_t>> records_;  // filter records of this entry
    Counts open_counts_{};
    uint64_t open_estimate_ = 0;
    LzCoderStats stats_;
};

}  // namespace mv
