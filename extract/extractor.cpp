#include "extract/extractor.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "common/text_format.h"
#include "common/unpack_versions.h"
#include "crypt/secure_wipe.h"
#include "extract/error_report.h"
#include "extract/keep_responsive.h"
#include "extract/lz_run.h"
#include "extract/output_policy.h"
#include "extract/reader_reports.h"
#include "extract/service_block_restore.h"
#include "extract/zone_mark.h"
#include "extract/channel_volume_switch.h"
#include "platform/creation_journal.h"
#include "platform/encodings.h"
#include "platform/file_system.h"
#include "platform/name_match.h"
#include "platform/names.h"
#include "platform/link_target.h"
#include "platform/device_names.h"
#include "platform/names_safe.h"
#include "platform/os_modes.h"
#include "platform/text_copy.h"

namespace mv {
namespace {

// Output is sized in advance when the entry claims no more than this many
// unpacked bytes per packed byte, and, from this size on, only when the
// archive file is larger than its packed data (a claim the file cannot back
// is not believed).
constexpr int64_t kPresizeRatio = 2048;
constexpr int64_t kPresizeTrustedSize = 100000000;

size_t wlen(const char16_t* w) {
    size_t n = 0;
    while (w[n]) ++n;
    return n;
}

bool is_volume_label(const EntryRecord& e) {
    return e.host_system <= format::kHostWin32 && (e.attributes & format::kAttrVolumeLabel);
}

// A password gets three tries in all where a person can be asked again.
constexpr int32_t kPasswordTries = 3;
// A link's target is a path: longer data is no target.
constexpr int64_t kLongestLinkTarget = 1023;

// Reports what the system refused; where the system gives a reason in
// words, the line carries it (id_with_reason has a second "%s" for it).
void report_refusal(int id, int id_with_reason, const char* name, int code) {
    char reason[256];
    os::error_reason(code, reason, sizeof reason);
    if (reason[0]) report_error(id_with_reason, name, reason);
    else report_error(id, name);
}

void report_step(void*, const char* name, StepRefusal why, int code) {
    if (why == StepRefusal::ThroughLink) report_error(kMsgThroughLink, name);
    else report_refusal(kMsgCreateFailed, kMsgCreateFailedBecause, name, code);
    set_error(kExitCreate);
}

// How long the writer waits for a piece decoded ahead before it lets the
// window answer.
constexpr uint32_t kResponsiveMilliseconds = 50;

// A count as decimal digits (out: 11 bytes at least).
void decimal_text(uint32_t value, char* out) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    out[n] = 0;
}

}  // namespace

Extractor::Extractor(ExtractionRequest& request) : request_(request) {}
Extractor::~Extractor() = default;

int extract_all(const char* path, ExtractionRequest& request) {
    reset_error();
    run_state().files_written = 0;
    run_state().files_kept = 0;
    run_state().bytes_written = 0;
    request.command = 'X';
    request.masks.add("*");
    request.archive_names.add(path);
    Extractor extractor(request);
    return extractor.run_extraction();
}

int Extractor::run_extraction() {
    request_.archive_names.rewind();
    const char* name;
    const char16_t* wide;
    if (!request_.own_file_known && request_.archive_names.next(&name, &wide))
        request_.own_file_known = os::file_identity(name, wide, &request_.own_file);
    request_.archive_names.rewind();
    while (!run_stopped() && request_.archive_names.next(&name, &wide)) extract_archive(name, wide);
    // Links and folders are finished after every file, also after a stop:
    // what was extracted keeps its folders' times.
    if (!finishing_.empty()) finishing_.run(report_step, nullptr);
    if (finishing_.links_made_outside() > 0) {
        char count[16];
        decimal_text(finishing_.links_made_outside(), count);
        summary_line(kMsgLinksOutside, count);
    }
    // Nothing extracted is a warning, but not when the user stopped the run:
    // the stop must end as a user break, not as a warning.
    if (extracted_count == 0 && !stop_requested() && !run_stopped()) set_error(kExitWarning);
    return run_state().stop_code;
}

void Extractor::extract_archive(const char* name, const char16_t* wide_name) {
    ArchiveReader reader;
    attach_reader(reader, request_.password, sizeof request_.password);
    if (!reader.open(name, wide_name)) {
        report_reader_issues(reader);
        set_error(kExitOpen);
        return;
    }
    bool usable = reader.check_archive(true);
    if (!report_reader_issues(reader) || !usable) {
        if (!usable && !run_stopped() && has_extension(name, "ulv")) set_error(kExitWarning);
        return;
    }
    extract_from(reader);
}

void Extractor::extract_from(ArchiveReader& reader) {
    attach_reader(reader, request_.password, sizeof request_.password);
    copy_text(archive_name, sizeof archive_name, reader.name());
    channel.begin_run(reader, request_.command);
    if (!request_.test_only) ahead_.start(reader);
    for (;;) {
        uint32_t size = reader.read_header();
        if (!report_reader_issues(reader)) break;
        if (!process_block(reader, size) || run_stopped()) break;
    }
    ahead_.stop();
    // A walk that reached the end fills the bar.
    if (!run_stopped() && !stop_requested()) channel.report_progress(channel.archive_size());
    os::hold_to_windows_names(false);
}

bool Extractor::process_block(ArchiveReader& reader, uint32_t header_size) {
    if (header_size == 0) {
        // No further block here while an entry goes on: its next part is in
        // the next volume, whose block is now the current one.
        if (!channel.packed_continues() || run_stopped()) return false;
        if (!switch_between_blocks(reader, channel)) {
            set_error(kExitWarning);
            return false;
        }
    }
    switch (reader.current_type) {
        case format::kEntryBlock:
            return process_entry(reader);
        case format::kServiceBlock:
            if (last_entry_written)
                restore_service_block(request_, reader, destination_name,
                                      wide_destination[0] ? wide_destination : nullptr);
            reader.skip_to_next();
            return true;
        case format::kEndBlock:
            if (!(reader.end.block_flags & format::kEndNextVolume)) return false;
            if (!switch_between_blocks(reader, channel)) {
                set_error(kExitWarning);
                return false;
            }
            // The walk reads the new volume's first block again from its start.
            reader.return_to(reader.block_start);
            return true;
        default:
            reader.skip_to_next();
            return true;
    }
}

bool Extractor::process_entry(ArchiveReader& reader) {
    EntryRecord& e = reader.entry;
    last_entry_written = false;

    // The entry name, selection, the Unicode form, the safe relative name.
    char entry_name[1024];
    oem_to_ansi(e.name, entry_name, sizeof entry_name);
    bool selected = false;
    request_.masks.rewind();
    const char* mask;
    const char16_t* wide_mask;
    while (request_.masks.next(&mask, &wide_mask))
        if (match_mask(mask, entry_name)) selected = true;
    if (std::strlen(entry_name) > 1023 || wlen(e.wide_name) >= 1024) selected = false;
    if (selected && request_.excluded && request_.excluded(entry_name, request_.excluded_context)) selected = false;

    // Names of a Unix host are kept as stored (the system takes them); names
    // of a Windows host are held to that system's rules, so the tree is alike
    // on both.
    const bool unix_host = e.host_system == format::kHostUnix;
    os::hold_to_windows_names(!unix_host);
    char16_t wide_entry[1024];
    wide_entry[0] = 0;
    bool use_wide = (e.block_flags & format::kEntryUnicodeName) != 0 && e.wide_name[0];
    if (use_wide) {
        safe_wide_name(e.wide_name, wide_entry);
        char converted[1024];
        if (wide_to_ansi(wide_entry, converted, sizeof converted) && (unix_host || is_valid_name(converted)))
            copy_text(entry_name, sizeof entry_name, converted);
    }
    safe_name(entry_name, entry_name);

    // Volume labels and stored file versions are never extracted; the walk
    // goes on behind their data.
    if (is_volume_label(e)) {
        reader.skip_to_next();
        return true;
    }
    if (e.block_flags & format::kEntryVersion) selected = false;
    // An entry made on a Unix host carries its whole mode; where the system
    // keeps modes it is applied as it is, before the attributes are made
    // Windows attributes.
    const bool unix_entry = unix_host && os::keeps_unix_modes();
    const uint32_t unix_mode = e.attributes;
    reader.normalise_attributes();

    reader.seek_to_data();
    if (!selected && !reader.is_solid) {
        reader.skip_to_next();
        return true;
    }
    // An entry a solid run must pass through without extracting it.
    bool solid_skip = !selected;

    bool encrypted = (e.block_flags & format::kEntryEncrypted) != 0;
    // A file to be written says "Extracting" once the replace policy has
    // decided (Extractor::open_output): a file kept is neither announced nor
    // counted. Every other entry says it here, before any question or error
    // line about it.
    const bool known_method =
        e.method == format::kMethodStore || is_lz_unpack_version(e.unpack_version);
    announce_after_decision_ = !solid_skip && !(e.block_flags & format::kEntryContinuedFromPrev) &&
                               known_method && !request_.test_only && !e.is_folder() &&
                               !(unix_entry && is_unix_link(unix_mode)) &&
                               !(encrypted && request_.password[0] == 0) &&
                               !refuses_device_name(entry_name, e.host_system, os::native_separator() == '\\');
    if (!announce_after_decision_ && !show_progress(entry_name, solid_skip)) return false;
    if (encrypted && request_.password[0] == 0) {
        char shown[1024];
        shown_name(entry_name, shown, sizeof shown);
        if (!run_reporter().ask_password(shown, request_.password, sizeof request_.password) ||
            request_.password[0] == 0) {
            // The cancel has already requested a stop, which silences the
            // usual reports: this line says why the run ends.
            report_stop_reason(kMsgWrongPassword, entry_name);
            return false;
        }
    }

    format_text(destination_name, sizeof destination_name, "%s%s", request_.destination, entry_name);
    wide_destination[0] = 0;
    if (use_wide && wide_entry[0]) {
        size_t d = wlen(request_.wide_destination);
        size_t n = wlen(wide_entry);
        if (d + n < 1024) {
            std::memcpy(wide_destination, request_.wide_destination, d * sizeof(char16_t));
            std::memcpy(wide_destination + d, wide_entry, (n + 1) * sizeof(char16_t));
        }
    }
    char16_t* wide_dest = wide_destination[0] ? wide_destination : nullptr;
    bool wanted = !solid_skip && !(e.block_flags & format::kEntryContinuedFromPrev);
    if (e.method != format::kMethodStore && !is_lz_unpack_version(e.unpack_version)) {
        report_error(kMsgUnknownMethod, entry_name);
        wanted = false;
        set_error(kExitWarning);
    }

    if (request_.test_only) return test_entry(reader, entry_name, wanted);

    // A name Windows takes for a device (NUL, CON.txt) is never made; on
    // Linux only in entries of Windows hosts (platform/device_names.h).
    if (wanted && refuses_device_name(entry_name, e.host_system, os::native_separator() == '\\')) {
        report_error(kMsgDeviceName, entry_name);
        set_error(kExitCreate);
        wanted = false;
    }

    if (e.is_folder()) {
        if (wanted) make_folder(e, wide_dest);
        // Its time (and mode) once its contents are in place.
        if (wanted && last_entry_written && os::keeps_unix_modes()) {
            ArchiveTime none;
            finishing_.add_folder(destination_name, request_.set_modification_time ? e.mtime : none, unix_entry,
                                  unix_mode);
        }
        // A folder has no data; should a damaged header claim some, the walk
        // still goes on at the next block.
        reader.skip_to_next();
        return !run_stopped();
    }

    if (unix_entry && is_unix_link(unix_mode)) return take_link(reader, e, entry_name, wanted);

    DiskFile output;
    bool extract = wanted && open_output(e, output, wide_dest, entry_name);
    if (run_stopped() || (extract && stop_requested())) return false;
    EntryAction action = extract ? EntryAction::Extract : reader.is_solid ? EntryAction::Decode : EntryAction::Skip;
    bool crc_ok = true;
    if (action != EntryAction::Skip) {
        if (extract && output.is_device()) {
            report_stop_reason(kMsgWriteFailed, destination_name);
            stop_run(kExitWrite);
            return false;
        }
        if (extract) ++extracted_count;
        if (!decode_entry(reader, e, EntryOutput::to_file(extract ? &output : nullptr))) return false;
        if (action == EntryAction::Extract) {
            const bool first_check = encrypted && !password_checked_;
            bool asked_again = false;
            if (!request_.stop_on_wrong_password || first_check) {
                for (int32_t left = kPasswordTries - 1; left > 0 && channel.data_crc() != e.data_crc; --left) {
                    if (!retry_password(reader, e, entry_name, output, left)) break;
                    asked_again = true;
                }
            }
            if (run_stopped()) return false;
            if (first_check) {
                password_checked_ = true;
                if (request_.stop_on_wrong_password && channel.data_crc() != e.data_crc) {
                    output.close_and_delete();
                    report_stop_reason(kMsgWrongPasswordStop, entry_name);
                    stop_run(kExitCrc);
                    return false;
                }
            }
            if (asked_again && channel.data_crc() != e.data_crc && run_state().state == kStateRunning) {
                // The person was asked again and the password is still
                // wrong: no later entry would take it either.
                output.close_and_delete();
                report_stop_reason(kMsgWrongPassword, entry_name);
                stop_run(kExitCrc);
                return false;
            }
            crc_ok = check_crc(e, entry_name);
        }
    }
    if (extract && crc_ok && output.is_open()) {
        output.set_times(request_.set_modification_time ? &e.mtime : nullptr,
                         request_.set_creation_time ? &e.ctime : nullptr,
                         request_.set_access_time ? &e.atime : nullptr);
        // The mode goes on the open file (a change of mode leaves its times
        // alone); by name only where that is not done.
        const bool mode_set =
            unix_entry ? output.apply_unix_mode(unix_mode) : output.apply_attributes_open(e.attributes);
        if (!output.close()) {
            report_stop_reason(kMsgCloseFailed, destination_name);
            stop_run(kExitFatal);
            return false;
        }
        if (!mode_set) {
            if (unix_entry) os::apply_unix_mode(destination_name, unix_mode);
            else output.apply_attributes(e.attributes);
        }
        process_zone_mark().give_to(destination_name, wide_destination[0] ? wide_destination : nullptr);
        last_entry_written = true;
        ++run_state().files_written;
        // What was written, not what the header claims.
        run_state().bytes_written += channel.unpacked_written();
        note_file_complete(destination_name, static_cast<int64_t>(channel.unpacked_written()), channel.data_crc());
    }
    // A file still open here (CRC failure) is deleted with the object.

    if (channel.next_volume_missing() || !reader.is_open()) return false;
    if (action == EntryAction::Skip) reader.skip_to_next();
    return true;
}

void Extractor::make_folder(const EntryRecord& e, char16_t* wide_dest) {
    ++extracted_count;
    bool made = create_folder(destination_name, wide_dest, e.attributes) == 0;
    bool existed = false;
    if (!made) {
        uint32_t a = get_attributes(destination_name, wide_dest);
        if (a != os::kInvalidAttributes && !is_folder_attributes(a)) {
            bool skipped = false;
            prepare_output(request_, nullptr, destination_name, wide_dest, e.dos_time, 0, skipped);
            if (run_stopped()) return;
        }
        create_folder_path(destination_name, wide_dest, true);
        os::clear_last_error();
        made = create_folder(destination_name, wide_dest, e.attributes) == 0;
        if (!made) {
            int code = os::last_error();
            existed = is_folder_attributes(get_attributes(destination_name, wide_dest));
            if (existed) {
                set_attributes(destination_name, wide_dest, e.attributes);
            } else {
                report_refusal(kMsgFolderFailed, kMsgFolderFailedBecause, destination_name, code);
                set_error(kExitCreate);
            }
        }
    }
    if (made || existed) {
        last_entry_written = true;
        set_folder_times(destination_name, request_.set_modification_time ? &e.mtime : nullptr, nullptr, nullptr);
    }
}

// Creates the output file through the replace policy; a name the file system
// refuses is repaired and tried once more.
bool Extractor::open_output(const EntryRecord& e, DiskFile& output, char16_t* wide_dest, const char* entry_name) {
    bool skipped = false;
    os::clear_last_error();  // a refusal of our own sets no reason
    const bool made =
        prepare_output(request_, &output, destination_name, wide_dest, e.dos_time, e.full_unpacked_size, skipped);
    const int refusal = made ? 0 : os::last_error();  // before the line: writing it may set another
    // The line for the file, now that the replace policy has decided: none
    // for a file kept (or a run stopped at the question).
    if (announce_after_decision_ && !skipped && !run_stopped()) show_progress(entry_name, false);
    if (made) return true;
    if (skipped) ++run_state().files_kept;
    if (skipped || run_stopped()) return false;
    set_error(kExitCreate);
    // Only a name held to the Windows rules is repaired; any other was
    // refused for another reason, which a new name would not cure.
    if (!os::holds_to_windows_names() || is_valid_name(destination_name)) {
        report_refusal(kMsgCreateFailed, kMsgCreateFailedBecause, destination_name, refusal);
        return false;
    }
    // A name the system does not take is made under its repaired form: the
    // line names both, so the user knows where the file went.
    char asked[1024];
    copy_text(asked, sizeof asked, destination_name);
    repair_name(destination_name);
    create_folder_path(destination_name, wide_dest, true);
    os::clear_last_error();
    if (prepare_output(request_, &output, destination_name, wide_dest, e.dos_time, e.full_unpacked_size, skipped)) {
        report_error(kMsgNameRepaired, asked, destination_name);
        return true;
    }
    if (!skipped && !run_stopped())
        report_refusal(kMsgCreateFailed, kMsgCreateFailedBecause, asked, refusal);
    return false;
}

bool Extractor::decode_entry(ArchiveReader& reader, const EntryRecord& e, const EntryOutput& out) {
    channel.begin_entry(reader, e, out, request_.password);
    DiskFile* output = out.kind == EntryOutput::Kind::File ? out.file : nullptr;

    // Pre-size the output; it is deleted unless finished. The ratio is
    // checked by division: sizes come from the archive and may be near 2^63.
    bool presized = false;
    if (output && !reader.broken_header && e.full_unpacked_size >= 0 && e.full_packed_size > 0 &&
        e.full_unpacked_size / kPresizeRatio < e.full_packed_size &&
        (e.full_unpacked_size < kPresizeTrustedSize || reader.length() > e.full_packed_size))
        presized = output->presize(e.full_unpacked_size);

    // Every entry of a run the workers decode comes from them, whatever its
    // output: the writer's own decoder has not seen the run.
    AheadTake ahead = ahead_.take(reader, kResponsiveMilliseconds);
    while (ahead.pending && !run_stopped()) {
        keep_responsive();
        ahead = ahead_.take(reader, kResponsiveMilliseconds);
    }
    if (run_stopped()) return false;
    const bool decode_here = ahead.catch_up;  // the header is not the one the workers decoded by
    if (ahead.job && !decode_here && write_decoded_ahead(reader, ahead, out)) {
        ahead_.finish(ahead.job, ahead.index);
    } else if (ahead.job) {
        // Decoded here from the start, the threads ended so this thread has
        // the memory it has without them: the channel and the file as if the
        // workers had never had the entry, the decoder brought to the state
        // the run's earlier entries leave.
        ahead_.halt();
        if (output && channel.unpacked_written() > 0 && !(output->seek(0) && output->truncate_at(0))) {
            report_stop_reason(kMsgWriteFailed, destination_name);
            stop_run(kExitWrite);
            return false;
        }
        const bool caught_up = catch_up(reader, ahead);
        ahead_.stop();
        if (!caught_up) return false;
        channel.begin_entry(reader, e, out, request_.password);
        ahead = AheadTake{};
    }
    if (!ahead.job && !(e.block_flags & format::kEntryContinuedFromPrev)) {
        if (e.method == format::kMethodStore) {
            channel.copy_stored(e.full_unpacked_size);
        } else {
            if (!decoder_) decoder_.reset(new LzRun(channel));
            decoder_->decode(e.full_unpacked_size, e.unpack_version, (e.block_flags & format::kEntrySolid) != 0);
        }
    }
    if (run_stopped()) return false;
    // Data that ended before its claimed size leaves the file as long as what
    // was written, not padded to the claim (the CRC then judges the bytes).
    if (presized && static_cast<int64_t>(channel.unpacked_written()) < e.full_unpacked_size &&
        !(output->seek(static_cast<int64_t>(channel.unpacked_written()), SeekFrom::Begin) && output->set_end_here())) {
        report_stop_reason(kMsgWriteFailed, destination_name);
        stop_run(kExitWrite);
        return false;
    }
    if (reader.is_open()) reader.skip_to_next();
    return true;
}

bool Extractor::write_decoded_ahead(ArchiveReader& reader, const AheadTake& ahead, const EntryOutput& output) {
    AheadPiece* piece = nullptr;
    const bool keeps = output.kind != EntryOutput::Kind::Discard;
    while (!run_stopped()) {
        // A long entry's pieces may be far apart: the window answers (and a
        // Cancel or a break is taken) meanwhile, as during a decode here.
        const PieceWait got = keeps ? ahead_.next_piece(ahead.job, ahead.index, &piece, kResponsiveMilliseconds)
                                    : ahead_.pass(ahead.job, ahead.index, kResponsiveMilliseconds);
        if (got == PieceWait::End) break;
        if (got == PieceWait::NotYet) {
            keep_responsive();
            continue;
        }
        // Progress first, then the bytes, as a read and its write go.
        channel.report_progress(static_cast<uint64_t>(reader.block_start + piece->packed_at));
        channel.write_unpacked(piece->data, piece->size);
        ahead_.give_back(piece);
    }
    return run_stopped() || !ahead_.failed(ahead.job, ahead.index);
}

bool Extractor::catch_up(ArchiveReader& reader, const AheadTake& ahead) {
    const int64_t resume_at = reader.position();
    if (!decoder_) decoder_.reset(new LzRun(channel));
    EntryRecord header;
    for (uint32_t i = 0; i < ahead.index; ++i) {
        const AheadEntry& a = ahead_.run_entry(ahead.job, i);
        header.block_flags = a.block_flags;
        header.full_packed_size = a.packed_size;
        header.full_unpacked_size = a.unpacked_size;
        header.method = a.method;
        header.unpack_version = a.unpack_version;
        reader.return_to(a.data_start);
        // No progress: the bar stays where the walk is.
        channel.begin_entry(reader, header, EntryOutput::discard(), request_.password, ChannelUse::SubBlock);
        if (!decoder_->decode(a.unpacked_size, a.unpack_version, (a.block_flags & format::kEntrySolid) != 0) ||
            run_stopped())
            return false;
    }
    reader.return_to(resume_at);
    return true;
}

bool Extractor::check_crc(const EntryRecord& e, const char* entry_name) {
    // An absent volume cut the data short: reported as such, not as damage.
    if (channel.next_volume_missing()) {
        set_error(kExitWarning);
        return false;
    }
    if (channel.data_crc() == e.data_crc) return true;
    bool encrypted = (e.block_flags & format::kEntryEncrypted) != 0;
    report_error(encrypted ? kMsgEncryptedCrc : kMsgCrcFailed, entry_name);
    set_error(kExitCrc);
    return false;
}

bool Extractor::take_link(ArchiveReader& reader, const EntryRecord& e, const char* entry_name, bool wanted) {
    if (!wanted) {
        // A solid run must pass through its data all the same.
        if (!reader.is_solid) {
            reader.skip_to_next();
            return true;
        }
        return decode_entry(reader, e, EntryOutput::discard());
    }
    if (e.full_unpacked_size <= 0 || e.full_unpacked_size > kLongestLinkTarget) {
        report_error(kMsgCreateFailed, destination_name);
        set_error(kExitCreate);
        if (reader.is_solid) return decode_entry(reader, e, EntryOutput::discard());
        reader.skip_to_next();
        return true;
    }
    uint8_t target[kLongestLinkTarget + 1] = {};
    if (!decode_entry(reader, e, EntryOutput::to_buffer(target, static_cast<uint32_t>(kLongestLinkTarget))))
        return false;
    if (!check_crc(e, entry_name)) return !channel.next_volume_missing() && reader.is_open();
    ++extracted_count;
    ArchiveTime none;
    finishing_.add_link(destination_name, entry_name, reinterpret_cast<const char*>(target), request_.overwrite_all,
                        request_.set_modification_time ? e.mtime : none);
    return !channel.next_volume_missing() && reader.is_open();
}

bool Extractor::retry_password(ArchiveReader& reader, const EntryRecord& e, const char* entry_name,
                               DiskFile& output, int32_t tries_left) {
    // Only an entry that can be read again from its own start: not inside a
    // solid run, not continued from another volume.
    if (!(e.block_flags & format::kEntryEncrypted) || reader.is_solid ||
        (e.block_flags & (format::kEntryContinuedFromPrev | format::kEntryContinuedInNext)) || !output.is_open())
        return false;
    char shown[1024];
    shown_name(entry_name, shown, sizeof shown);
    char again[128] = {};
    const bool given = run_reporter().ask_password_again(shown, tries_left, again, sizeof again);
    if (given) copy_text(request_.password, sizeof request_.password, again);
    secure_wipe(again, sizeof again);
    if (!given) return false;
    if (!output.seek(0) || !output.truncate_at(0)) return false;
    reader.seek_to_data();
    return decode_entry(reader, e, EntryOutput::to_file(&output));
}

// Test mode: decode without output and give the CRC verdict.
bool Extractor::test_entry(ArchiveReader& reader, const char* entry_name, bool wanted) {
    EntryRecord& e = reader.entry;
    if (!wanted || e.is_folder()) {
        if (wanted) ++extracted_count;
        if (!reader.is_solid || !wanted) reader.skip_to_next();
        return true;
    }
    ++extracted_count;
    if (!decode_entry(reader, e, EntryOutput::discard())) return false;
    check_crc(e, entry_name);
    return !channel.next_volume_missing() && reader.is_open();
}

}  // namespace mv
