// Our packer's split archives, round trip: entries of sizes the input picks,
// a volume size and an offset in front of the first volume the input picks,
// written by VolumeSetWriter and read back volume by volume from memory.
//
// Checked: every volume fits its size (the offset counted in the first); each
// volume is an archive flagged as a volume, only the first as the first;
// every end block but the last says a next volume follows; the parts of each
// entry join to its data in order, flagged continued where they are, with
// the packed-part CRC on every part but the last and the data CRC on that;
// and a volume too small to hold a block fails cleanly instead.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "common/crc32.h"
#include "pack/volume_writer.h"
#include "platform/lead_bytes.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (mv::build_lead_byte_table(), true);
    (void)ready;
    using namespace mv::format;
    if (size < 4) return 0;
    const uint64_t volume_size = 64 + (static_cast<uint64_t>(data[0]) | (data[1] << 8)) % 4096;
    const uint64_t first_offset = data[2] % 2 ? data[3] * 4u : 0;
    std::vector<std::vector<uint8_t>> contents;
    for (size_t i = 4; i + 1 < size && contents.size() < 12; i += 2) {
        std::vector<uint8_t> d((static_cast<size_t>(data[i]) | ((data[i + 1] & 0x1F) << 8)));
        for (size_t j = 0; j < d.size(); ++j) d[j] = static_cast<uint8_t>(j * 31 + i);
        contents.push_back(std::move(d));
    }
    mv::pack::VolumeSetWriter w(volume_size, first_offset, (data[2] & 2) != 0);
    w.begin();
    for (size_t i = 0; i < contents.size(); ++i) w.entry(mv::pack::stored_file("e" + std::to_string(i), contents[i]));
    w.end();
    if (w.failed()) {
        require(!w.error().empty());
        return 0;
    }
    std::vector<std::vector<uint8_t>>& volumes = w.volumes();
    std::vector<std::vector<uint8_t>> joined(contents.size());
    size_t current = 0;
    bool inside = false;  // a part with "continued in the next volume" was read last
    for (size_t v = 0; v < volumes.size(); ++v) {
        require(volumes[v].size() + (v == 0 ? first_offset : 0) <= volume_size);
        mv::ArchiveReader r;
        require(r.open_archive_memory(volumes[v].data(), volumes[v].size(), "volume"));
        require(r.is_volume && r.first_volume == (v == 0));
        bool ended = false;
        while (r.read_header() > 0) {
            if (r.current_type == kEndBlock) {
                require(((r.end.block_flags & kEndNextVolume) != 0) == (v + 1 < volumes.size()));
                ended = true;
                break;
            }
            require(r.current_type == kEntryBlock);
            const mv::EntryRecord& e = r.entry;
            const bool from_prev = (e.block_flags & kEntryContinuedFromPrev) != 0;
            const bool to_next = (e.block_flags & kEntryContinuedInNext) != 0;
            require(from_prev == inside);
            require(current < contents.size() && std::strcmp(e.name, ("e" + std::to_string(current)).c_str()) == 0);
            std::vector<uint8_t> part(static_cast<size_t>(e.full_packed_size));
            r.seek_to_data();
            if (!part.empty()) {
                require(r.read_data(part.data(), static_cast<uint32_t>(part.size())) ==
                        static_cast<int32_t>(part.size()));
            }
            joined[current].insert(joined[current].end(), part.begin(), part.end());
            const uint32_t expected = to_next ? mv::crc32_of(part.data(), part.size())
                                              : mv::crc32_of(contents[current].data(), contents[current].size());
            require(e.data_crc == expected);
            inside = to_next;
            if (!to_next) {
                require(joined[current] == contents[current]);
                ++current;
            }
            r.skip_to_next();
        }
        require(ended);
    }
    require(!inside && current == contents.size());
    return 0;
}
