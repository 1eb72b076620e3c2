#include "extract/extractor.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "control/messages.h"
#include "control/sfx_context.h"
#include "extract/error_report.h"
#include "extract/lz_run.h"
#include "extract/output_policy.h"
#include "extract/prompts.h"
#include "extract/text_format.h"
#include "platform/encodings.h"
#include "platform/file_system.h"
#include "platform/name_match.h"
#include "platform/names.h"
#include "platform/names_safe.h"
#include "platform/text_copy.h"

namespace mv {
namespace {

ServiceBlockHandler g_service_handler = nullptr;

size_t wlen(const char16_t* w) {
    size_t n = 0;
    while (w[n]) ++n;
    return n;
}

}  // namespace

void set_service_block_handler(ServiceBlockHandler handler) { g_service_handler = handler; }

Extractor::Extractor(ExtractionRequest& request) : request_(request) {}
Extractor::~Extractor() = default;

void extract_all(const char* path) {
    reset_error();
    ExtractionRequest request;
    request.command = 'X';
    request.masks.add("*");
    request.archive_names.add(path);
    Extractor extractor(request);
    extractor.run_extraction();
}

void Extractor::run_extraction() {
    request_.archive_names.rewind();
    const char* name;
    const char16_t* wide;
    while (request_.archive_names.next(&name, &wide)) extract_archive(name, wide);
    // Nothing extracted is a warning, but not when the user stopped the run:
    // the stop must end as a user break, not as a warning.
    if (extracted_count == 0 && sfx().state == kStateRunning) set_error(kExitWarning);
}

void Extractor::extract_archive(const char* name, const char16_t* wide_name) {
    ArchiveReader reader(&request_);
    if (!reader.open_for_reading(name, wide_name)) {
        set_error(kExitOpen);
        return;
    }
    if (!reader.check_archive(true)) {
        if (has_extension(name, "ulv")) set_error(kExitWarning);
        return;
    }
    copy_text(archive_name, sizeof archive_name, name);
    channel.reset();
    channel.archive_size = static_cast<uint64_t>(reader.length());
    channel.volume_command = request_.command;
    for (;;) {
        uint32_t size = reader.read_header();
        if (!process_block(reader, size)) break;
    }
}

bool Extractor::process_block(ArchiveReader& reader, uint32_t header_size) {
    if (header_size == 0) return false;  // the volume switch fills this step in
    switch (reader.current_type) {
        case format::kEntryBlock:
            return process_entry(reader);
        case format::kServiceBlock:
            if (last_entry_written && g_service_handler)
                g_service_handler(request_, reader, destination_name, wide_destination[0] ? wide_destination : nullptr);
            reader.skip_to_next();
            return true;
        case format::kEndBlock:
            return false;  // continuation into another volume arrives with volumes
        default:
            reader.skip_to_next();
            return true;
    }
}

bool Extractor::process_entry(ArchiveReader& reader) {
    EntryRecord& e = reader.entry;
    last_entry_written = false;

    // 1-4: the entry name, selection, Unicode form, safe relative name.
    char entry_name[1024];
    oem_to_ansi(e.name, entry_name, sizeof entry_name);
    bool selected = false;
    request_.masks.rewind();
    const char* mask;
    const char16_t* wide_mask;
    while (request_.masks.next(&mask, &wide_mask))
        if (match_mask(mask, entry_name)) selected = true;
    if (std::strlen(entry_name) > 1023 || wlen(e.wide_name) >= 1024) selected = false;

    char16_t wide_entry[1024];
    wide_entry[0] = 0;
    bool use_wide = (e.block_flags & format::kEntryUnicodeName) != 0 && e.wide_name[0];
    if (use_wide) {
        safe_wide_name(e.wide_name, wide_entry);
        char converted[1024];
        if (wide_to_ansi(wide_entry, converted, sizeof converted) && is_valid_name(converted))
            copy_text(entry_name, sizeof entry_name, converted);
    }
    safe_name(entry_name, entry_name);

    // 5-7: volume labels, stored versions, attributes.
    if (e.host_system <= format::kHostWin32 && (e.attributes & 0x08)) return true;
    if (e.block_flags & format::kEntryVersion) selected = false;
    reader.normalise_attributes();

    // 8-9.
    channel.packed_continues = (e.block_flags & format::kEntryContinuedInNext) != 0;
    {
        // The packed data ends at next_block; a hostile size cannot move the
        // file beyond its end (such a seek would be a fatal error).
        int64_t start = reader.next_block - e.full_packed_size;
        int64_t size = reader.length();
        reader.seek(start < 0 ? 0 : start > size ? size : start, SeekFrom::Begin);
    }
    bool solid_skip = false;
    if (!selected) {
        if (!reader.is_solid) return true;
        solid_skip = true;
    }

    // 10-11.
    if (!show_progress(entry_name, solid_skip)) return false;
    bool encrypted = (e.block_flags & format::kEntryEncrypted) != 0;
    if (encrypted && request_.password[0] == 0) {
        if (!ask_password(entry_name, request_.password, sizeof request_.password)) {
            // The cancel has already requested a stop, which silences
            // report_error: this line is written directly.
            char text[1024];
            format_text(text, sizeof text, message_text(kMsgWrongPassword), entry_name);
            error_line(text);
            return false;
        }
    }

    // 12-14.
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
    bool extract = !solid_skip && !(e.block_flags & format::kEntryContinuedFromPrev);
    if (e.method != format::kMethodStore && e.unpack_version != 29 && e.unpack_version != 36) {
        report_error(message_text(kMsgUnknownMethod), entry_name);
        extract = false;
        set_error(kExitWarning);
    }

    if (request_.test_only) return test_entry(reader, entry_name, extract);

    // 15: folders.
    if (e.is_folder()) {
        if (extract) {
            ++extracted_count;
            bool made = create_folder(destination_name, wide_dest, e.attributes) == 0;
            bool existed = false;
            if (!made) {
                uint32_t a = get_attributes(destination_name, wide_dest);
                if (a != os::kInvalidAttributes && !is_folder_attributes(a)) {
                    bool skipped = false;
                    prepare_output(request_, nullptr, destination_name, wide_dest, e.dos_time, 0, skipped);
                }
                create_folder_path(destination_name, wide_dest, true);
                made = create_folder(destination_name, wide_dest, e.attributes) == 0;
                if (!made) {
                    existed = is_folder_attributes(get_attributes(destination_name, wide_dest));
                    if (existed)
                        set_attributes(destination_name, wide_dest, e.attributes);
                    else {
                        report_error(message_text(kMsgFolderFailed), destination_name);
                        set_error(kExitCreate);
                    }
                }
            }
            if (made || existed) {
                last_entry_written = true;
                set_folder_times(destination_name, request_.set_modification_time ? &e.mtime : nullptr, nullptr,
                                 nullptr);
            }
        }
        // A folder has no data; should a damaged header claim some, the walk
        // still goes on at the next block.
        reader.skip_to_next();
        return true;
    }

    // 16-17: the output file.
    DiskFile output;
    if (extract) {
        bool skipped = false;
        if (!prepare_output(request_, &output, destination_name, wide_dest, e.dos_time, e.full_unpacked_size,
                            skipped)) {
            extract = false;
            if (!skipped) {
                report_error(message_text(kMsgCreateFailed), destination_name);
                set_error(kExitCreate);
                if (!is_valid_name(destination_name)) {
                    repair_name(destination_name);
                    create_folder_path(destination_name, wide_dest, true);
                    if (prepare_output(request_, &output, destination_name, wide_dest, e.dos_time,
                                       e.full_unpacked_size, skipped))
                        extract = true;
                    else if (!skipped)
                        report_error(message_text(kMsgCreateFailed), destination_name);
                }
            }
        }
    }
    if (!extract && reader.is_solid) solid_skip = true;
    bool decode = extract || solid_skip;
    bool crc_failed = false;
    if (decode) {
        // 18.
        if (extract && output.is_device()) {
            report_error(message_text(kMsgWriteFailed), destination_name);
            fatal_exit(kExitWrite);
        }
        if (extract) ++extracted_count;

        // 19: the channel.
        channel.packed_read = 0;
        channel.unpacked_written = 0;
        channel.unpacked_crc = channel.packed_crc = 0xFFFFFFFFu;
        channel.remaining_packed = e.full_packed_size;
        channel.set_encryption(encrypted ? e.unpack_version : 0, request_.password,
                               (e.block_flags & format::kEntrySalt) ? e.salt : nullptr, e.unpack_version >= 36);
        channel.set_files(&reader, extract ? &output : nullptr);
        if (!extract) channel.destination = nullptr;
        channel.test_mode = solid_skip;
        channel.skip_unpacked_crc = false;

        // 20-21: pre-size the output; it is deleted unless finished.
        if (extract && !reader.broken_header && e.full_unpacked_size < 2048 * e.full_packed_size &&
            (e.full_unpacked_size < 100000000 || reader.length() > e.full_packed_size))
            output.truncate_at(e.full_unpacked_size);

        // 22.
        if (!(e.block_flags & format::kEntryContinuedFromPrev)) {
            if (e.method == format::kMethodStore) {
                channel.copy_stored(e.full_unpacked_size);
            } else {
                if (!decoder_) decoder_.reset(new LzRun(channel));
                decoder_->decode(e.full_unpacked_size, e.unpack_version, (e.block_flags & format::kEntrySolid) != 0);
            }
        }
        // 23.
        if (reader.is_open()) reader.skip_to_next();
        // 24.
        if (!solid_skip && ~channel.unpacked_crc != e.data_crc) {
            report_error(message_text(encrypted ? kMsgEncryptedCrc : kMsgCrcFailed), entry_name);
            set_error(kExitCrc);
            crc_failed = true;
        }
    }
    // 25-26.
    if (extract && !crc_failed && output.is_open()) {
        output.set_times(request_.set_modification_time ? &e.mtime : nullptr,
                         request_.set_creation_time ? &e.ctime : nullptr,
                         request_.set_access_time ? &e.atime : nullptr);
        output.close();
        output.apply_attributes(e.attributes);
        last_entry_written = true;
    }
    // A file still open here (CRC failure) is deleted with the object.

    // 27.
    if (channel.next_volume_missing || !reader.is_open()) return false;
    if (!decode && !reader.is_solid) reader.skip_to_next();
    return true;
}

// Test mode: decode without output and give the CRC verdict.
bool Extractor::test_entry(ArchiveReader& reader, const char* entry_name, bool extract) {
    EntryRecord& e = reader.entry;
    if (!extract || e.is_folder()) {
        if (extract) ++extracted_count;
        if (!reader.is_solid || !extract) reader.skip_to_next();
        return true;
    }
    ++extracted_count;
    bool encrypted = (e.block_flags & format::kEntryEncrypted) != 0;
    channel.packed_read = 0;
    channel.unpacked_written = 0;
    channel.unpacked_crc = channel.packed_crc = 0xFFFFFFFFu;
    channel.remaining_packed = e.full_packed_size;
    channel.set_encryption(encrypted ? e.unpack_version : 0, request_.password,
                           (e.block_flags & format::kEntrySalt) ? e.salt : nullptr, e.unpack_version >= 36);
    channel.set_files(&reader, nullptr);
    channel.destination = nullptr;
    channel.test_mode = true;
    if (e.method == format::kMethodStore) {
        channel.copy_stored(e.full_unpacked_size);
    } else {
        if (!decoder_) decoder_.reset(new LzRun(channel));
        decoder_->decode(e.full_unpacked_size, e.unpack_version, (e.block_flags & format::kEntrySolid) != 0);
    }
    if (reader.is_open()) reader.skip_to_next();
    if (~channel.unpacked_crc != e.data_crc) {
        report_error(message_text(encrypted ? kMsgEncryptedCrc : kMsgCrcFailed), entry_name);
        set_error(kExitCrc);
    }
    return !channel.next_volume_missing && reader.is_open();
}

}  // namespace mv
