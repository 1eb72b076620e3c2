// Decoder of the LZ streams of unpack versions 29 and 36: Huffman-coded LZ
// blocks and PPM-coded text blocks over one 4 MiB window, with filter
// records that transform stretches of the output before it is written.
// One decoder serves a whole extraction run; in a solid run the window,
// distances, tables, filters and model carry over from entry to entry.
//
// The window is written out only when a symbol could reach bytes not yet
// written (fewer than kFlushRoom, 260, free) and at the end of an entry, so
// the channel sees large writes and filters see whole blocks. Input comes
// from a 32768-byte buffer refilled only when fewer than kRefillMargin (30)
// bytes are left (both in lz_decode_loop.h, pinned to the longest match and
// to the bit reader's slack).
#pragma once
#include <cstdint>

#include "common/allocation_hook.h"
#include "common/held_vector.h"
#include "unpack/bit_reader.h"
#include "unpack/data_channel.h"
#include "unpack/decode_result.h"
#include "unpack/decode_table.h"
#include "unpack/filter_vm.h"
#include "unpack/lz_filters.h"
#include "unpack/lz_stats.h"
#include "unpack/lz_alphabet.h"
#include "unpack/ppm_input.h"
#include "unpack/ppm_model.h"

namespace mv {

class LzDecoder final : public PpmInput {
public:
    explicit LzDecoder(DataChannel& channel);
    ~LzDecoder() override;
    LzDecoder(const LzDecoder&) = delete;
    LzDecoder& operator=(const LzDecoder&) = delete;

    // False when the window or the input buffer could not be allocated; the
    // owner then reports out of memory and must not call decode.
    bool ok() const { return window && input.ok(); }
    // True once an allocation during decoding failed (the entry ended there).
    bool out_of_memory() const { return memory_failed || model.out_of_memory(); }

    // The unpacked size of the next entry: output beyond it is not written.
    void set_dest_size(int64_t size) { dest_size = size; }
    // Decodes one entry (versions 29 and 36; any other writes nothing and is
    // BadData). Done when the entry's end code was read or its whole size
    // written; InputEnded when the packed data ran out (or failed to read)
    // before that; BadData when the stream broke a rule and decoding
    // stopped, or a filter refused its block; OutOfMemory as out_of_memory().
    DecodeResult decode(int unpack_version, bool solid);

    // Input of the PPM model.
    uint8_t next_byte() override;

    // Counts of the symbol kinds met, kept only after count_symbols(true)
    // (table reads, early flushes and filter work are always counted).
    // Defined with the counting instance of the loop, so that a program
    // that never counts (the module) does not link that instance.
    void count_symbols(bool on);
    const LzStats& stats() const { return counts; }
    void clear_stats() { counts = LzStats{}; }

    // Standard programs run as built-in code (the default) or, when off,
    // through the interpreter; tests compare the two.
    void set_standard_recognition(bool on) { vm.set_standard_recognition(on); }

    // Pending filter applications (non-empty slots), for tests.
    uint32_t pending_filter_count() const;
    uint32_t filter_count() const { return static_cast<uint32_t>(filters.size()); }

    // Cap on defined filters and on pending applications: a stream asking
    // for more is damaged (each pending record can hold copies of up to
    // 72 KiB of data, so an unbounded list would let a few bytes of input
    // claim megabytes).
    static constexpr uint32_t kMaxFilters = 8192;

    // Behind the window's end: room for the 32-byte piece of a short match
    // that ends near the end, and for the bytes behind it that the copy saves.
    static constexpr uint32_t kWindowSlack = 32;

private:
    enum class BlockMode : uint8_t { kLz, kPpm };
    enum class Step : uint8_t { kGoOn, kStop, kReturn };

    void reset(bool solid);
    DecodeResult outcome() const;
    bool refill();
    bool read_tables();
    template <bool kCount>
    void decode_loop();
    Step ppm_step();
    bool make_room(uint32_t length);
    void copy_match(uint32_t length, uint32_t distance);

    // Filter records (lz_filter_records.cpp).
    bool read_filter_record_lz();
    bool read_filter_record_ppm();
    bool add_filter(uint32_t first, const uint8_t* bytes, uint32_t size);
    void discard_filters();
    bool no_memory();  // records the failed allocation; false

    // Output (lz_flush.cpp).
    void flush();
    void write_window(uint32_t from, uint32_t to);
    void write_piece(const uint8_t* data, uint32_t size);
    void run_filter(FilterRecord& record);

    BitReader input;
    DataChannel& channel;
    int32_t input_end = 0;
    int32_t input_limit = 0;
    FixedBlock<lz::kWindowSize + kWindowSlack, MemoryPurpose::LzWindow> window;
    uint32_t write_pos = 0;
    uint32_t flush_pos = 0;
    int64_t dest_size = 0;
    int64_t written_size = 0;
    BlockMode block_mode = BlockMode::kLz;
    bool tables_valid = false;
    bool memory_failed = false;
    bool entry_end_read = false;  // this entry's end code was read
    bool input_failed = false;    // a refill found the input over or unreadable
    bool filter_refused = false;  // a filter run of this entry refused its block
    bool counting = false;
    // The counting instance of decode_loop while counting, else null.
    void (LzDecoder::*counting_loop)() = nullptr;
    DecodeTable main_table, distance_table, low_distance_table, repeat_table, precode_table;
    uint8_t previous_lengths[lz::kTablesSize] = {};
    uint32_t recent_distances[4] = {};
    uint32_t last_distance = 0;
    uint32_t last_length = 0;
    uint32_t low_offset_prev = 0;
    int32_t low_offset_repeats = 0;
    int32_t escape_char = 2;
    PpmModel model;
    FilterVm vm;
    HeldVector<Held<FilterRecord>, MemoryPurpose::Filter> filters;
    HeldVector<Held<FilterRecord>, MemoryPurpose::Filter> pending_filters;  // empty slots are null
    HeldVector<uint32_t, MemoryPurpose::Filter> filter_lengths;
    uint32_t last_filter = 0;
    LzStats counts;
};

}  // namespace mv
