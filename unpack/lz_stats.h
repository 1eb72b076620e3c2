// Counts of what the LZ decoder met in its stream, by symbol kind, so tests
// of the encoder can prove that a stream really used every kind of symbol,
// not just that it decoded. Symbol counts are kept when the decoder is asked
// to (LzDecoder::count_symbols); table reads, filter records and runs, PPM
// block starts and early flushes always.
#pragma once
#include <cstdint>

namespace mv {

struct LzStats {
    uint64_t literals = 0;
    uint64_t long_matches = 0;         // symbols 271..298
    uint64_t distance_codes[60] = {};  // distance code of each long match
    uint64_t length_codes[28] = {};    // length code of each long match
    uint64_t length_bonus_one = 0;     // long matches with distance 8192..262143
    uint64_t length_bonus_two = 0;     // long matches with distance 262144 and more
    uint64_t low_distance_codes = 0;   // low symbols 0..15
    uint64_t low_distance_repeats = 0; // low symbol 16
    uint64_t low_distance_reused = 0;  // distances that took the repeated low value
    uint64_t repeat_matches[4] = {};   // symbols 259..262
    uint64_t short_matches = 0;        // symbols 263..270
    uint64_t last_matches = 0;         // symbol 258 with a previous match
    uint64_t empty_last_matches = 0;   // symbol 258 before any match
    uint64_t filter_records = 0;       // records added (LZ and PPM coded)
    uint64_t filter_runs = 0;
    uint64_t table_reads = 0;          // LZ tables read
    uint64_t ppm_blocks = 0;           // PPM block starts that succeeded
    uint64_t ppm_escapes[6] = {};      // PPM escape followed by 0..5
    uint64_t end_of_block_new_table = 0;    // 256 then 1: tables follow
    uint64_t end_of_entry_keep_tables = 0;  // 256 then 00
    uint64_t end_of_entry_new_tables = 0;   // 256 then 01
    uint64_t early_flushes = 0;        // flushes made so a copy cannot overwrite unwritten bytes
};

}  // namespace mv
