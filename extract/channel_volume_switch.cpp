/*
 * Moves the reader into the next volume through switch_volume, turning its callbacks into messages
 * and a prompt, and its result into one yes or no for the caller. Both public functions end in
 * run_switch, so a switch inside an entry and one between blocks report and fail alike.
 */
#include "extract/channel_volume_switch.h"

#include "archive/archive_reader.h"
#include "archive/reader_volume_switch.h"
#include "extract/error_report.h"
#include "extract/reader_reports.h"
#include "extract/unpack_channel.h"
#include "platform/encodings.h"

namespace mv {

namespace {

// Reports in the information window; the prompt of the run's reporter.
struct ExtractionVolumeEvents final : VolumeEvents {
    void packed_crc_failed(const char* name) override { report_error(kMsgPackedCrc, oem_to_ansi_shown(name)); }
    bool ask_next_volume(char* name, size_t capacity) override {
        return run_reporter().ask_next_volume(name, static_cast<int32_t>(capacity));
    }
    void extracting_from(const char* file_name) override { info_line(kMsgExtractingFrom, file_name); }
};

// Reader issues are reported before the result is looked at, so they come ahead of the message for
// a failed switch.
bool run_switch(ArchiveReader& reader, UnpackChannel& channel) {
    ExtractionVolumeEvents events;
    const VolumeSwitch result = switch_volume(reader, &channel.volume_part(), events);
    // What the reader met in the new volume (a damaged archive block, ...).
    const bool usable = report_reader_issues(reader);
    switch (result) {
        case VolumeSwitch::switched:
            break;
        case VolumeSwitch::absent:
            report_error(kMsgVolumeAbsent);
            return false;
        case VolumeSwitch::not_archive:
            report_stop_reason(kMsgUnknownFormat);
            // Unlike an absent volume, which only yields false, this also stops the run.
            stop_run(kExitFatal);
            return false;
    }
    // Even after a completed switch the answer is false when report_reader_issues returned false.
    return usable;
}

}  // namespace

bool switch_to_next_volume(ArchiveReader& reader, UnpackChannel& channel, char) {
    return run_switch(reader, channel);
}

bool switch_between_blocks(ArchiveReader& reader, UnpackChannel& channel) { return run_switch(reader, channel); }

}  // namespace mv
