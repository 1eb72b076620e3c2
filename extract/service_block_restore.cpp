#include "extract/service_block_restore.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "extract/error_report.h"
#include "extract/extraction_request.h"
#include "extract/sub_block_data.h"
#include "extract/unpack_channel.h"
#include "extract/zone_mark.h"
#include "platform/disk_file.h"
#include "platform/encodings.h"
#include "platform/file_system.h"

namespace mv {

namespace {

// A stream path, file path and stream name together, stays below this
// many UTF-16 units (1025 and a terminator).
constexpr size_t kStreamPathUnits = 1026;
// Has no text: the failure raises the exit code and shows nothing.
constexpr int kMsgSecurityFailed = 996;

const OsStreamCalls kSystemCalls = {
    os::security_descriptors_supported, os::enable_privileges,      os::set_file_security,
    os::stream_store,                   os::stream_attribute_limit, os::write_stream_attribute,
};

size_t wide_length(const char16_t* w) {
    size_t n = 0;
    while (w[n]) ++n;
    return n;
}

}  // namespace

const OsStreamCalls& system_stream_calls() { return kSystemCalls; }

StreamRestore& process_stream_restore() {
    static StreamRestore restore;
    return restore;
}

void StreamRestore::apply_service_block(ExtractionRequest& request, ArchiveReader& reader, const char* name,
                                        const char16_t* wide_name) {
    const char* block = reader.service.name;
    if (std::strcmp(block, format::kServiceSecurity) == 0) {
        if (request.restore_security) restore_security(reader, request.password, name, wide_name);
    } else if (std::strcmp(block, format::kServiceStream) == 0) {
        restore_stream(reader, request.password, name, wide_name);
    }
}

void StreamRestore::restore_security(ArchiveReader& reader, const char* password, const char* name,
                                     const char16_t* wide_name) {
    if (!calls_.descriptors_supported()) return;
    ByteArray descriptor;
    if (!read_sub_block_data(reader, password, &descriptor, nullptr)) return;
    if (!privileges_attempted) {
        privileges_attempted = true;
        security_privilege_held = calls_.enable_privileges();
    }
    const uint32_t information = os::security_information(security_privilege_held);
    if (!calls_.set_file_security(name, wide_name && wide_name[0] ? wide_name : nullptr, information,
                                  descriptor.data, descriptor.size)) {
        report_error(kMsgSecurityFailed, name);
        set_error(kExitWarning);
    }
}

void StreamRestore::restore_stream(ArchiveReader& reader, const char* password, const char* name,
                                   const char16_t* wide_name) {
    const os::StreamStore store = calls_.stream_store();
    if (store == os::StreamStore::none) return;

    // The file's path in wide form; a one-letter name gets ".\" so that
    // "a" + ":name" is not taken for the drive a:.
    char16_t file[kStreamPathUnits + 4];
    if (wide_name && wide_name[0]) {
        if (wide_length(wide_name) >= kStreamPathUnits) {
            set_error(kExitCrc);
            return;
        }
        std::memcpy(file, wide_name, (wide_length(wide_name) + 1) * sizeof(char16_t));
    } else if (!ansi_to_wide(name, file, kStreamPathUnits)) {
        set_error(kExitCrc);
        return;
    }
    char16_t path[kStreamPathUnits + 4];
    size_t length = 0;
    if (wide_length(file) == 1) {
        path[length++] = u'.';
        path[length++] = u'\\';
    }
    for (size_t i = 0; file[i]; ++i) path[length++] = file[i];

    const std::vector<uint8_t>& data = reader.service.service_data;
    const size_t units = data.size() / 2;
    if (length + units >= kStreamPathUnits) {
        set_error(kExitCrc);
        return;
    }
    char16_t* stream_name = path + length;
    for (size_t i = 0; i < units; ++i)
        stream_name[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    // Only a stream of this very file is written: a name without the ':'
    // or with a path in it would make another file.
    if (!os::is_own_stream_name(stream_name, units)) {
        set_error(kExitCrc);
        return;
    }
    // The module's own mark, passed on to the file, is not overridden.
    if (process_zone_mark().active() && is_zone_stream_name(stream_name, units)) return;
    path[length + units] = 0;
    // The wide path is the one opened (on NT) and the limit above is its
    // limit; the narrow form names the stream in reports and gets room for
    // every unit, so that a path within the wide limit is never refused for
    // its narrow length.
    char narrow_path[kStreamPathUnits * 4];
    if (!wide_to_ansi(path, narrow_path, sizeof narrow_path)) {
        set_error(kExitCrc);
        return;
    }
    const char16_t* main_wide = file;
    // The main file's attributes and times, put back after the write.
    FoundFile found;
    const bool was_found = find_one(name, main_wide, found);
    const bool read_only = was_found && (found.attributes & os::kAttrReadOnly);
    if (read_only) set_attributes(name, main_wide, found.attributes & ~os::kAttrReadOnly);

    if (store == os::StreamStore::named_files) {
        DiskFile stream;
        if (!stream.create(narrow_path, path)) {
            report_error(kMsgCreateFailed, narrow_path);
            set_error(kExitCreate);
        } else if (read_sub_block_data(reader, password, nullptr, &stream)) {
            stream.close();
        }
        // Otherwise the stream file is destroyed while open, which deletes it.
    } else {
        const EntryRecord& h = reader.service;
        ByteArray bytes;
        if (h.full_unpacked_size > static_cast<int64_t>(calls_.stream_attribute_limit())) {
            report_error(kMsgCreateFailed, narrow_path);
            set_error(kExitWarning);
        } else if (read_sub_block_data(reader, password, &bytes, nullptr)) {
            switch (calls_.write_stream_attribute(name, main_wide, stream_name, units, bytes.data, bytes.size)) {
                case os::StreamWrite::written:
                case os::StreamWrite::unsupported:  // a file system without them: as a system without streams
                    break;
                case os::StreamWrite::too_large:
                    report_error(kMsgCreateFailed, narrow_path);
                    set_error(kExitWarning);
                    break;
                case os::StreamWrite::failed:
                    report_error(kMsgCreateFailed, narrow_path);
                    set_error(kExitCreate);
                    break;
            }
        }
    }

    if (was_found) {
        DiskFile main_file;
        if (main_file.open(name, main_wide, true, true)) {
            os::set_file_times(main_file.handle, &found.write_time, &found.creation_time, &found.access_time);
            main_file.close();
        }
    }
    if (read_only) set_attributes(name, main_wide, found.attributes);
}


void restore_service_block(ExtractionRequest& request, ArchiveReader& reader, const char* name,
                           const char16_t* wide_name) {
    process_stream_restore().apply_service_block(request, reader, name, wide_name);
}

}  // namespace mv
