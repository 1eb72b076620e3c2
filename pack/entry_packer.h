// Chooses how each entry's data is stored: packed with our LZ encoder or as
// a text block (the text model) at the chosen level (one stream through the
// whole archive when it is solid), or stored when packing does not pay
// (non-solid archives only: in a solid archive every entry is part of the one
// stream). An LZ-packed entry gets the filter the settings' switch picks for
// it (by default E8/E9 on executables and libraries), cut into blocks the
// decoder's machine accepts.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/lz_filter_plan.h"

namespace mv {
class CpuTokens;
class LzEncoder;
class PpmStream;
}

namespace mv::pack {

// Which entries go through the text model.
enum class TextModel : uint8_t {
    never,      // LZ only
    automatic,  // text-like entries the text model packs smaller (see choose_text_model)
    always,     // every entry (LZ only where the model cannot be set up)
};

struct PackSettings {
    int level = 3;       // 0 store, 1 fast .. 5 best
    bool solid = false;  // one stream across all entries
    TextModel text = TextModel::never;
    // automatic: the text model must pack the sample at least this many
    // percent smaller than LZ (0: any gain).
    int text_min_gain_percent = 0;
    FilterSwitch filters;  // which filter each LZ-packed entry gets
    // Threads that may parse the segments of one large non-solid entry (the
    // archive does not depend on it).
    int threads = 1;
    std::atomic<int>* parser_slots = nullptr;  // shared by the job's packers (see LzEncoderOptions)
    CpuTokens* cpu_tokens = nullptr;           // the same; pack() is called holding one
    // Solid: an entry that does not pack smaller is stored instead, and the
    // next entry starts a new stream (the runs of small files of a
    // non-solid archive).
    bool store_unpacked_in_run = false;
};

// The automatic choice: the first 64 KiB are text-like (at least 95% of the
// bytes are tab, line ends, form feed, 32..126 or 128..255) and the text
// model packs them smaller than the LZ encoder at the same level, by at least
// min_gain_percent.
bool choose_text_model(const uint8_t* data, size_t size, int level, int min_gain_percent = 0);

class EntryPacker {
public:
    explicit EntryPacker(const PackSettings& settings);
    ~EntryPacker();
    // Fills packed data, method, unpack version, sizes, CRC and the solid
    // flag of a file entry from its data.
    void pack(EntrySpec& e, const std::vector<uint8_t>& data);
    // The archive flags these settings need.
    uint16_t archive_flags() const;
    // Filter records written so far (blocks times chain length).
    uint64_t filter_records() const { return filter_records_; }

private:
    bool use_text_model(const std::vector<uint8_t>& data) const;
    void start_stream();

    PackSettings settings_;
    std::unique_ptr<LzEncoder> encoder_;  // solid: the one running stream
    std::unique_ptr<PpmStream> ppm_;
    bool first_ = true;
    bool lz_stream_open_ = false;  // solid: the decoder's window holds only what encoder_ saw
    uint64_t filter_records_ = 0;
};

// A packed "CMT" service block (stored when packing does not pay).
EntrySpec packed_comment(const std::vector<uint8_t>& text, int level);

}  // namespace mv::pack
