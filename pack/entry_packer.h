// Chooses how each entry's data is stored: packed with our LZ encoder at the
// chosen level (one stream through the whole archive when it is solid), or
// stored when packing does not pay (non-solid archives only: in a solid
// archive every entry is part of the one stream). A packed entry gets the
// filter the settings' switch picks for it (by default E8/E9 on executables
// and libraries), cut into blocks the decoder's machine accepts.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/lz_filter_plan.h"

namespace mv {
class LzEncoder;
}

namespace mv::pack {

struct PackSettings {
    int level = 3;       // 0 store, 1 fast .. 5 best
    bool solid = false;  // one LZ stream across all entries
    FilterSwitch filters;  // which filter each entry gets
};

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
    PackSettings settings_;
    std::unique_ptr<LzEncoder> encoder_;  // solid: the one running stream
    bool first_ = true;
    uint64_t filter_records_ = 0;
};

// A packed "CMT" service block (stored when packing does not pay).
EntrySpec packed_comment(const std::vector<uint8_t>& text, int level);

}  // namespace mv::pack
