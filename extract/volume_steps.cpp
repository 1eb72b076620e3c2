/*
 * Moves an extraction from one volume to the next while keeping the channel's packed-data state in
 * step. Both public functions go through run_switch, which lends five channel fields to
 * switch_volume in a VolumePart and takes them back after a successful switch. Messages and the
 * next-volume prompt reach the user through the events object passed along.
 */
#include "extract/volume_steps.h"

#include "archive/archive_reader.h"
#include "archive/volume_switch.h"
#include "control/messages.h"
#include "extract/error_report.h"
#include "extract/unpack_channel.h"
#include "ui/sfx_ui.h"

namespace mv {

namespace {

// Reports in the information window; the prompt of the user interface.
struct ExtractionVolumeEvents : VolumeEvents {
    void packed_crc_failed(const char* name) override { report_error(message_text(kMsgPackedCrc), name); }
    bool ask_next_volume(char* name, size_t capacity) override {
        // The prompt takes the capacity as an int, so the buffer size must fit in one.
        return the_ui().ask_next_volume(name, static_cast<int>(capacity));
    }
    void extracting_from(const char* file_name) override { info_line(message_text(kMsgExtractingFrom), file_name); }
};

bool run_switch(ArchiveReader& reader, UnpackChannel& channel) {
    VolumePart part;
    part.packed_crc = channel.packed_crc;
    part.packed_continues = channel.packed_continues;
    part.remaining_packed = channel.remaining_packed;
    part.archive_size = channel.archive_size;
    part.packed_read = channel.packed_read;
    ExtractionVolumeEvents events;
    switch (switch_volume(reader, &part, events)) {
        case VolumeSwitch::switched:
            break;
        case VolumeSwitch::absent:
            report_error(message_text(kMsgVolumeAbsent));
            return false;
        case VolumeSwitch::not_archive:
            report_error(message_text(kMsgUnknownFormat));
            fatal_exit(kExitFatal);
    }
    // An absent volume has returned before this point, so run_switch leaves the channel's own five
    // fields as they were.
    channel.packed_crc = part.packed_crc;
    channel.packed_continues = part.packed_continues;
    channel.remaining_packed = part.remaining_packed;
    channel.archive_size = part.archive_size;
    channel.packed_read = part.packed_read;
    return true;
}

}  // namespace

// The command character is ignored: both entry points switch in the same way.
bool continue_in_next_volume(ArchiveReader& reader, UnpackChannel& channel, char) { return run_switch(reader, channel); }

bool switch_between_blocks(ArchiveReader& reader, UnpackChannel& channel) { return run_switch(reader, channel); }

}  // namespace mv
