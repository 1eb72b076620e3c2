// list, test and extract: the archive is read with the module's own reader,
// and test and extract run the module's extraction driver (names rules,
// replace policy, decoders, CRC checks), never anything of the script.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "pack/input_tree.h"
#include "pack/volume_writer.h"
#include "archive/format.h"
#include "archive/reader_volume_switch.h"
#include "cli_reporter.h"
#include "commands.h"
#include "crypt/secure_wipe.h"
#include "extract/archive_comment.h"
#include "extract/extractor.h"
#include "extract/filter_probe.h"
#include "extract/reader_reports.h"
#include "extract/run_state.h"
#include "platform/control_escape.h"
#include "platform/link_target.h"
#include "platform/names.h"
#include "platform/encodings.h"
#include "platform/os_output.h"
#include "platform/os_terminal.h"
#include "platform/os_tree.h"

namespace mv::cli {

namespace {

// The archive to read: a file, or standard input copied into a temporary
// file (the reader seeks); the copy is removed when the command ends.
std::string g_spool_path;

void remove_spool() {
    if (!g_spool_path.empty()) std::remove(g_spool_path.c_str());
    g_spool_path.clear();
}

bool spool_stdin(std::string& path) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mossvik-stdin-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    int error = 0;
    std::FILE* f = os::create_unique_file(name.data(), error);
    if (!f) {
        std::fprintf(stderr, "mossvik: cannot make a temporary file for standard input: %s\n", std::strerror(error));
        return false;
    }
    g_spool_path = name.data();
    error = os::copy_standard_input(f);
    std::fclose(f);
    if (error) {
        std::fprintf(stderr, "mossvik: cannot copy standard input: %s\n", std::strerror(error));
        remove_spool();
        return false;
    }
    path = g_spool_path;
    return true;
}

struct Password {
    char text[kPasswordCapacity] = {};
    ~Password() { secure_wipe(text, sizeof text); }
};

// Shown archive name.
std::string g_shown;

int missing_password() {
    std::fprintf(stderr, "mossvik: %s: encrypted, and no password was given (--password, --password-file or "
                         "--password-env)\n", g_shown.c_str());
    return kExitFatal;
}

// Opens the archive for the command: the file's own reason when it cannot
// be read, "not an archive" when no archive is in it. 0 or the exit code.
int prepare(Options& o, std::string& path, Password& password) {
    // extract takes the members to extract after the archive, as tar does.
    if (o.operands.empty() || (o.operands.size() != 1 && o.command != kExtract)) {
        std::fprintf(stderr, "mossvik: %s needs one ARCHIVE (see mossvik %s --help)\n", command_name(o.command),
                     command_name(o.command));
        return kExitFatal;
    }
    if (o.password.source != PasswordOptions::Source::None && !read_password(o.password, false, password.text))
        return kExitFatal;
    ReporterSettings r;
    r.verbosity = o.verbosity;
    r.may_ask_password = o.password.source == PasswordOptions::Source::None && os::is_terminal(stdin);
    install_cli_reporter(r);
    path = o.operands[0];
    g_shown = path == "-" ? "standard input" : path;
    if (path == "-") return spool_stdin(path) ? 0 : kExitOpen;
    // A split set is named as it was given to create or sfx (set.ulv was
    // written as set.part1.ulv).
    os::NodeStatus st;
    if (os::node_status(path.c_str(), true, st) != 0) {
        const std::vector<std::string> first = mv::pack::volume_file_names(path, 2, false);
        if (!first.empty() && os::node_status(first[0].c_str(), true, st) == 0) {
            path = first[0];
            g_shown = path;
        }
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "mossvik: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return kExitOpen;
    }
    std::fclose(f);
    const bool folder = os::node_status(path.c_str(), true, st) == 0 && st.kind == os::NodeKind::folder;
    if (folder) {
        std::fprintf(stderr, "mossvik: %s: not an archive (a folder)\n", path.c_str());
        return kExitFatal;
    }
    return 0;
}

// 0 when the reader found an archive, else the exit code, said why.
int open_reader(ArchiveReader& reader, const std::string& path, char* password) {
    attach_reader(reader, password, kPasswordCapacity);
    if (reader.open_archive(path.c_str())) return report_reader_issues(reader) ? 0 : error_code();
    switch (reader.status()) {
        case ReadStatus::Cancelled:
            return missing_password();
        case ReadStatus::NotAnArchive:
            std::fprintf(stderr, "mossvik: %s: not an archive (no archive signature in its first 512 KiB)\n",
                         g_shown.c_str());
            return kExitFatal;
        default:
            report_reader_issues(reader);
            return error_code() ? error_code() : kExitOpen;
    }
}

// Standard output must take everything: a full disk or closed pipe is an
// error, not a silent success.
int finish_stdout(int code) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "mossvik: write error on standard output: %s\n", std::strerror(errno ? errno : EIO));
        return kExitWrite;
    }
    return code;
}

std::string entry_name(const EntryRecord& e) {
    char name[4096];
    oem_to_ansi(e.name, name, sizeof name);
    if (e.wide_name[0]) wide_to_ansi(e.wide_name, name, sizeof name);
    to_native_separators(name);
    return name;
}

std::string mode_text(const EntryRecord& e) {
    if (e.host_system == format::kHostUnix) {
        const uint32_t m = e.attributes;
        char s[11];
        const uint32_t type = m & 0170000;
        s[0] = type == 0040000 ? 'd' : type == 0120000 ? 'l' : type == 0100000 || type == 0 ? '-' : '?';
        const char* rwx = "rwxrwxrwx";
        for (int i = 0; i < 9; ++i) s[1 + i] = (m >> (8 - i)) & 1 ? rwx[i] : '-';
        if (m & 04000) s[3] = s[3] == 'x' ? 's' : 'S';
        if (m & 02000) s[6] = s[6] == 'x' ? 's' : 'S';
        if (m & 01000) s[9] = s[9] == 'x' ? 't' : 'T';
        s[10] = 0;
        return s;
    }
    // DOS attributes: read-only, hidden, system, folder, archive.
    const uint32_t a = e.attributes;
    std::string s = "..........";
    const char letters[] = "RHS.DA";
    for (int bit = 0; bit < 6; ++bit)
        if (bit != 3 && (a >> bit) & 1) s[static_cast<size_t>(bit)] = letters[bit];
    s.erase(3, 1);
    s.resize(5);
    return s;
}

// "stored", "lz-N", "text-N" (the text model), "lz-N+filter" (a filter in
// the stream); the kind is told only for a non-solid entry in clear in one
// volume, whose stream starts with its block header.
std::string method_text(ArchiveReader& reader, const EntryRecord& e, bool may_peek) {
    if (e.method == format::kMethodStore) return "stored";
    const int level = e.method - format::kMethodStore;
    if (level < 1 || level > 5) return "method-" + std::to_string(e.method);
    std::string kind = "lz";
    std::string filter;
    if (may_peek && !(e.block_flags & (format::kEntrySolid | format::kEntryEncrypted)) && e.full_packed_size > 0) {
        uint8_t first = 0;
        if (reader.read_data(&first, 1) == 1 && (first & 0x80)) kind = "text";
        else if (lz_stream_has_filters(reader, e)) filter = "+filter";
    }
    return kind + "-" + std::to_string(level) + filter;
}

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char u[8];
            std::snprintf(u, sizeof u, "\\u%04x", c);
            out += u;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string time_text(const ArchiveTime& t) {
    char s[32];
    if (t.year == 0) return "-";
    std::snprintf(s, sizeof s, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return s;
}


// Following a split archive without asking: a missing volume is named on
// standard error and ends the walk.
struct ListVolumes : VolumeEvents {
    bool tell = false;  // name each volume as the walk enters it
    void packed_crc_failed(const char*) override {}
    bool ask_next_volume(char* name, size_t) override {
        std::fprintf(stderr, "mossvik: missing volume %s\n", name);
        return false;
    }
    void extracting_from(const char* file_name) override {
        if (tell) std::printf("volume %s\n", file_name);
    }
};

// Walks the entries from the first block on, through the volumes of a split
// set, printing them when asked (an entry cut across volumes once, at its
// last part, with the packed size of all its parts). 0 or the exit code.
int list_entries(ArchiveReader& reader, const Options& o, bool print) {
    reader.seek_to_first_block();
    if (print && !o.json)
        std::printf("%12s %12s %6s  %-19s  %-10s %-11s  %s\n", "size", "packed", "ratio", "modified (local)", "mode",
                    "method", "name");
    uint64_t total_size = 0, total_packed = 0, files = 0, folders = 0;
    bool totals_capped = false;  // a sum passed 2^64 - 1
    int64_t packed_parts = 0;
    ListVolumes volumes;
    volumes.tell = print && !o.json;
    while (reader.read_header() > 0 && report_reader_issues(reader)) {
        if (reader.current_type == format::kEndBlock) {
            if (!(reader.end.block_flags & format::kEndNextVolume)) break;
            const VolumeSwitch step = switch_volume(reader, nullptr, volumes);
            report_reader_issues(reader);
            if (step == VolumeSwitch::not_archive) {
                std::fprintf(stderr, "mossvik: %s is not a volume of this archive\n", reader.name());
                return kExitFatal;
            }
            if (step != VolumeSwitch::switched) return kExitWarning;
            reader.return_to(reader.block_start);  // the new volume's first block is read by the loop
            continue;
        }
        if (print && reader.current_type == format::kEntryBlock) {
            const EntryRecord& e = reader.entry;
            if (!(e.block_flags & format::kEntryContinuedFromPrev)) packed_parts = 0;
            packed_parts += e.full_packed_size;
            if (e.block_flags & format::kEntryContinuedInNext) {
                reader.skip_to_next();
                continue;
            }
            const bool folder = e.is_folder();
            const bool encrypted = (e.block_flags & format::kEntryEncrypted) != 0;
            const std::string name = entry_name(e) + (folder ? "/" : "");
            const std::string method =
                folder ? "-" : method_text(reader, e, !(e.block_flags & format::kEntryContinuedFromPrev));
            const uint64_t size = static_cast<uint64_t>(e.full_unpacked_size);
            const uint64_t packed = static_cast<uint64_t>(packed_parts);
            char ratio[16] = "";
            // A share above 100 % (a tiny file with its headers) is no compression.
            if (!folder && size)
                std::snprintf(ratio, sizeof ratio, packed > size ? "stored" : "%.1f%%", 100.0 * packed / size);
            // A stored link's target is its data (a packed one is named only).
            std::string target;
            if (e.host_system == format::kHostUnix && is_unix_link(e.attributes) && !folder &&
                e.method == format::kMethodStore && !encrypted && e.full_packed_size > 0 &&
                e.full_packed_size < 1024 && !(e.block_flags & format::kEntryContinuedFromPrev)) {
                char data[1024];
                reader.seek_to_data();
                const int32_t n = reader.read_data(data, static_cast<uint32_t>(e.full_packed_size));
                if (n > 0) target.assign(data, static_cast<size_t>(n));
            }
            if (o.json) {
                char crc[12];
                std::snprintf(crc, sizeof crc, "%08x", e.data_crc);
                std::printf("{\"name\":%s,\"folder\":%s,\"size\":%llu,\"packed\":%llu,\"modified\":%s,"
                            "\"host\":%u,\"attributes\":%u,\"mode\":%s,\"method\":%s,\"encrypted\":%s,"
                            "\"solid\":%s,\"crc\":\"%s\"%s%s}\n",
                            json_string(name).c_str(), folder ? "true" : "false",
                            static_cast<unsigned long long>(size), static_cast<unsigned long long>(packed),
                            json_string(time_text(e.mtime)).c_str(), e.host_system, e.attributes,
                            json_string(mode_text(e)).c_str(), json_string(method).c_str(),
                            encrypted ? "true" : "false", (e.block_flags & format::kEntrySolid) ? "true" : "false",
                            crc, target.empty() ? "" : ",\"link\":", target.empty() ? "" : json_string(target).c_str());
            } else {
                // Control characters of a name are shown escaped: a hostile
                // name must not rewrite the terminal.
                char shown[4096];
                escape_controls(name.c_str(), shown, sizeof shown, true);
                char shown_target[4096] = "";
                if (!target.empty()) escape_controls((" -> " + target).c_str(), shown_target, sizeof shown_target, true);
                std::printf("%12llu %12llu %6s  %-19s  %-10s %-11s  %s%s%s\n", static_cast<unsigned long long>(size),
                            static_cast<unsigned long long>(packed), ratio, time_text(e.mtime).c_str(),
                            mode_text(e).c_str(), method.c_str(), encrypted ? "*" : "", shown, shown_target);
            }
            if (folder) ++folders;
            else ++files;
            // Claimed sizes are any 64-bit numbers: the sums stop at the
            // largest one instead of wrapping round.
            if (__builtin_add_overflow(total_size, size, &total_size)) total_size = UINT64_MAX, totals_capped = true;
            if (__builtin_add_overflow(total_packed, packed, &total_packed))
                total_packed = UINT64_MAX, totals_capped = true;
        }
        reader.skip_to_next();
    }
    if (print && !o.json) {
        char ratio[16] = "";
        if (total_size && !totals_capped)
            std::snprintf(ratio, sizeof ratio, total_packed > total_size ? "stored" : "%.1f%%",
                          100.0 * total_packed / total_size);
        std::printf("%12llu %12llu %6s  %llu %s, %llu %s%s\n", static_cast<unsigned long long>(total_size),
                    static_cast<unsigned long long>(total_packed), ratio, static_cast<unsigned long long>(files),
                    files == 1 ? "file" : "files", static_cast<unsigned long long>(folders),
                    folders == 1 ? "folder" : "folders", totals_capped ? " (claimed sizes too large to add up)" : "");
    }
    if (reader.status() == ReadStatus::Cancelled) return missing_password();
    report_reader_issues(reader);
    return error_code();
}

}  // namespace

int run_list(Options& o) {
    std::string path;
    Password password;
    reset_error();
    if (int code = prepare(o, path, password)) return code;
    ArchiveReader reader;
    if (int code = open_reader(reader, path, password.text)) {
        remove_spool();
        return code;
    }
    std::vector<uint8_t> comment;
    const bool has_comment = read_comment(reader, password.text, comment);
    if (o.show_comment) {
        if (has_comment) std::fwrite(comment.data(), 1, comment.size(), stdout);
        remove_spool();
        return finish_stdout(error_code());
    }
    if (has_comment && !o.json)
        std::printf("comment: %u bytes (mossvik list --comment shows it)\n", static_cast<unsigned>(comment.size()));
    const int code = list_entries(reader, o, true);
    remove_spool();
    return finish_stdout(code);
}

int run_check(Options& o) {
    const bool extracting = o.command == kExtract;
    std::string path;
    Password password;
    reset_error();
    if (int code = prepare(o, path, password)) return code;
    {
        // A set is followed first without asking, so that a missing volume
        // is named; the run then checks what there is.
        ArchiveReader reader;
        int code = open_reader(reader, path, password.text);
        if (!code) code = list_entries(reader, o, false);
        if (code == kExitFatal) {
            remove_spool();
            return code;
        }
        reset_error();
    }
    ExtractionRequest request;
    std::snprintf(request.password, sizeof request.password, "%s", password.text);
    // The members named, in the archive's form ('\\' separators); none: all.
    for (size_t i = 1; i < o.operands.size(); ++i) {
        std::string member = o.operands[i];
        while (member.size() > 1 && member.back() == '/') member.pop_back();
        for (char& c : member)
            if (c == '/') c = '\\';
        request.masks.add(member.c_str());
    }
    if (o.operands.size() == 1) request.masks.add("*");
    if (!o.excludes.empty()) {
        // The same patterns as create's, on the names with '/'.
        request.excluded = [](const char* name, void* context) {
            // A folder left out takes its contents with it, as in create.
            const auto& patterns = *static_cast<const std::vector<std::string>*>(context);
            std::string slashed = name;
            for (char& c : slashed)
                if (c == '\\') c = '/';
            for (size_t at = slashed.find('/'); at != std::string::npos; at = slashed.find('/', at + 1))
                if (mv::pack::is_excluded(patterns, slashed.substr(0, at))) return true;
            return mv::pack::is_excluded(patterns, slashed);
        };
        request.excluded_context = &o.excludes;
    }
    request.archive_names.add(path.c_str());
    request.test_only = !extracting;
    if (extracting) {
        std::string dir = o.base_dir.empty() ? "" : o.base_dir;
        if (!dir.empty()) {
            // Made with its parents, as mkdir -p does.
            for (size_t i = 1; i <= dir.size(); ++i) {
                if (i < dir.size() && dir[i] != '/') continue;
                const std::string part = dir.substr(0, i);
                if (const int error = os::create_folder_if_missing(part.c_str())) {
                    std::fprintf(stderr, "mossvik: cannot create %s: %s\n", part.c_str(), std::strerror(error));
                    remove_spool();
                    return kExitCreate;
                }
            }
            if (dir.back() != '/') dir += '/';
            if (dir.size() >= sizeof request.destination) {
                std::fprintf(stderr, "mossvik: the folder name %s is too long\n", o.base_dir.c_str());
                remove_spool();
                return kExitFatal;
            }
            std::snprintf(request.destination, sizeof request.destination, "%s", dir.c_str());
        }
        request.overwrite_all = o.overwrite == Overwrite::all;
        request.skip_all = o.overwrite == Overwrite::skip;
    }
    // The module's own driver: what it restores (times, attributes, and for
    // entries of a Unix host their modes and links once the driver applies
    // them) is what extract restores, with nothing to add here.
    Extractor extractor(request);
    const int stop_code = extractor.run_extraction();
    remove_spool();
    if (password_was_missing()) return missing_password();
    int code = stop_code ? stop_code : error_code();
    if (stop_requested() && code == 0) code = kExitUserBreak;
    const unsigned n = extractor.extracted_count;
    if (o.verbosity >= 0 || code != 0)
        std::printf("%s: %u %s %s, %s\n", g_shown.c_str(), n, n == 1 ? "entry" : "entries",
                    extracting ? "extracted" : "tested", code == 0 ? "all OK" : "errors");
    return finish_stdout(code);
}

}  // namespace mv::cli
