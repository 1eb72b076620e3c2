// Our LZ encoder: writes the packed stream of unpack version 29 (LZ blocks
// with Huffman tables, 4 MiB window) for one entry, or for the entries of a
// solid run one after another. The caller decides whether an entry is stored
// instead (level 0); every level from 1 (fast) to 5 (best) produces a stream
// the decoder reads.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/lz_block_coder.h"
#include "pack/lz_filter_plan.h"

namespace mv {

class CpuTokens;

// Switches for tests and tuning. The defaults are what the packer uses (with
// solid_run set in solid archives); the use_* flags allow a symbol kind, the
// force_* flags make the parser take it whenever the data allows it, so
// tests can make each kind occur on purpose.
struct LzEncoderOptions {
    int level = 3;  // 1 fast .. 5 best; 0 and below act as 1, above 5 as 5
    // Longest match written. 257 at most: see kMaxMatchLength in lz_encoder.cpp.
    uint32_t max_match_length = 257;
    uint32_t max_distance = 0x3FFFFF;  // the window less one byte, at most
    bool use_last_match = true;     // symbol 258
    bool use_repeats = true;        // symbols 259..262
    bool use_short_matches = true;  // symbols 263..270
    bool use_low_repeats = true;    // low-distance symbol 16
    bool force_last_match = false;
    bool force_repeats = false;
    bool force_short_matches = false;
    // Symbols per chunk, the unit of the block split (0: the level's default).
    uint32_t chunk_symbols = 0;
    LzTableCoding table_coding = LzTableCoding::automatic;
    LzTablePolicy table_policy = LzTablePolicy::automatic;
    // End each entry with the form that makes the next solid entry read new
    // tables (otherwise the tables stay valid for it).
    bool renew_tables_after_entry = false;
    // More entries of a solid run will follow: end each entry with tables
    // that have a code for every symbol, so the next entry can start without
    // tables of its own (costs a few bits per entry).
    bool solid_run = false;
    // A non-solid entry larger than segment_size (0: never) is parsed in
    // segments of that many bytes, each on its own with the match finder
    // holding up to segment_history bytes before it, and the segments' symbols
    // are then coded in order as one stream. The boundaries depend only on
    // these two sizes, so the stream is the same for every thread count.
    uint32_t segment_size = 0;
    uint32_t segment_history = 1u << 20;
    // Threads that parse segments at once (1: the calling thread alone).
    int threads = 1;
    // When set, the parser threads beyond the calling one are taken from
    // this count and given back (several entries packed at once share it),
    // so all entries together start no more parsers than it holds.
    std::atomic<int>* parser_slots = nullptr;
    // When set, the caller holds one of these tokens; it lends it to the
    // parsers while it waits for them, and each parser holds one while it
    // parses a segment.
    CpuTokens* cpu_tokens = nullptr;
};

// What the segmented parse did, for tests and tuning.
struct LzSegmentStats {
    uint64_t entries = 0;    // entries parsed in segments
    uint64_t segments = 0;
};

class LzEncoder {
public:
    explicit LzEncoder(const LzEncoderOptions& options = {});
    ~LzEncoder();
    LzEncoder(const LzEncoder&) = delete;
    LzEncoder& operator=(const LzEncoder&) = delete;

    // Packs one entry. solid = true continues the stream of the previous
    // entry (window, recent distances and tables carry over), as the decoder
    // does for an entry with the solid flag; false starts afresh.
    std::vector<uint8_t> encode_entry(const uint8_t* data, size_t size, bool solid);
    // The same with filters: each block (in increasing order, not
    // overlapping, inside the entry) is transformed forward and a filter
    // record for it goes into the stream just before the symbol that writes
    // its first byte. A block whose transform refuses it stays unfiltered.
    std::vector<uint8_t> encode_entry(const uint8_t* data, size_t size, bool solid,
                                      const std::vector<LzFilterBlock>& filters);
    // Filter records written so far (one per filter of each block's chain).
    uint64_t filter_records() const;

    const LzCoderStats& stats() const;
    const LzSegmentStats& segment_stats() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Segment sizes the packer uses for a level's non-solid entries.
uint32_t lz_segment_size(int level);
uint32_t lz_segment_history(int level);

// One non-solid entry at the given level.
std::vector<uint8_t> lz_encode(const uint8_t* data, size_t size, int level);

}  // namespace mv
