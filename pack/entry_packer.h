// Chooses how each entry's data is stored: packed with our LZ encoder at the
// chosen level (one stream through the whole archive when it is solid), or
// stored when packing does not pay (non-solid archives only: in a solid
// archive every entry is part of the one stream).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/archive_writer.h"

namespace mv {
class LzEncoder;
}

namespace mv::pack {

struct PackSettings {
    int level = 3;       // 0 store, 1 fast .. 5 best
    bool solid = false;  // one LZ stream across all entries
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

private:
    PackSettings settings_;
    std::unique_ptr<LzEncoder> encoder_;  // solid: the one running stream
    bool first_ = true;
};

// A packed "CMT" service block (stored when packing does not pay).
EntrySpec packed_comment(const std::vector<uint8_t>& text, int level);

}  // namespace mv::pack
