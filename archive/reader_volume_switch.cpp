#include "archive/reader_volume_switch.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "archive/volume_names.h"
#include "platform/names.h"
#include "platform/text_copy.h"

namespace mv {

namespace {

constexpr size_t kVolumeNameSize = 1024;

// The part's packed bytes carry their own CRC when the part goes on in the
// next volume and the header's version knows the rule.
bool has_packed_crc(const EntryRecord& block) {
    return (block.block_flags & format::kEntryContinuedInNext) != 0 && block.unpack_version >= 20 &&
           block.data_crc != 0xFFFFFFFFu;
}

}  // namespace

VolumeSwitch switch_volume(ArchiveReader& reader, VolumePart* part, VolumeEvents& events) {
    const uint8_t type = reader.current_type;
    const bool at_end = type == format::kEndBlock;
    const EntryRecord& block = type == format::kServiceBlock ? reader.service : reader.entry;
    const bool split = (type == format::kEntryBlock || type == format::kServiceBlock) &&
                       (block.block_flags & format::kEntryContinuedInNext) != 0;
    if (part && split && has_packed_crc(block) && ~part->packed_crc != block.data_crc)
        events.packed_crc_failed(block.name);

    const int64_t position = reader.position();
    char previous[kVolumeNameSize];
    copy_text(previous, sizeof previous, reader.name());
    reader.close();

    char name[kVolumeNameSize];
    std::memcpy(name, previous, sizeof name);
    // A new-scheme name without a number leads nowhere new: not tried.
    const bool counted = next_volume_name(name, sizeof name, !reader.new_naming);
    bool opened = counted && reader.open(name);
    for (bool first = true; !opened; first = false) {
        if (first) {
            char old_style[kVolumeNameSize];
            std::memcpy(old_style, previous, sizeof old_style);
            if (next_volume_name(old_style, sizeof old_style, true) && reader.open(old_style)) {
                std::memcpy(name, old_style, sizeof name);
                break;
            }
        }
        if (!events.ask_next_volume(name, sizeof name)) break;
        opened = reader.open(name);
    }
    if (!reader.is_open()) {
        if (reader.open(previous)) reader.return_to(position);
        return VolumeSwitch::absent;
    }

    if (!reader.check_archive(false)) return VolumeSwitch::not_archive;
    events.extracting_from(name_part(name));

    const uint32_t taken = split ? reader.find_block(type) : reader.read_header();
    const bool continuation = split && taken > 0 && reader.current_type == type;
    if (taken > 0 && reader.current_type == format::kEntryBlock) {
        reader.normalise_attributes();
        reader.seek_to_data();
    }
    if (part) {
        if (at_end || !continuation) {
            // Nothing goes on here: at an end block the walk reads the new
            // volume's blocks itself; a continuation that is not there ends
            // the entry's data (its CRC check then tells).
            part->packed_continues = false;
            if (!at_end) part->remaining_packed = 0;
        } else {
            const EntryRecord& next = type == format::kServiceBlock ? reader.service : reader.entry;
            part->packed_continues = (next.block_flags & format::kEntryContinuedInNext) != 0;
            part->remaining_packed = next.full_packed_size;
        }
        part->archive_size = static_cast<uint64_t>(reader.length());
        part->packed_read = 0;
        part->packed_crc = 0xFFFFFFFFu;
    }
    return VolumeSwitch::switched;
}

}  // namespace mv
