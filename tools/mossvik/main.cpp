// mossvik: makes Ulv archives and self-extracting files, lists and tests them.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "archive/volume_switch.h"
#include "crypt/secure_wipe.h"
#include "control/flow_reporter.h"
#include "extract/archive_comment.h"
#include "extract/error_report.h"
#include "extract/extractor.h"
#include "extract/reader_reports.h"
#include "pack/archive_writer.h"
#include "pack/entry_packer.h"
#include "pack/encrypted_entry.h"
#include "pack/folder_packer.h"
#include "pack/service_blocks.h"
#include "pack/volume_writer.h"
#include "common/crc32.h"
#include "platform/control_escape.h"
#include "platform/encodings.h"
#include "platform/lead_bytes.h"
#include "platform/names.h"
#include "platform/os_text.h"
#include "password_source.h"

namespace {

const char kUsage[] =
    "usage:\n"
    "  mossvik create [options] ARCHIVE PATH...    make an archive of files and folders\n"
    "  mossvik sfx --module MODULE [options] OUTPUT PATH...\n"
    "                                              make a self-extracting file\n"
    "  mossvik list [options] FILE                 list an archive or self-extracting file\n"
    "  mossvik test [options] FILE                 decode every entry and check its CRC\n"
    "\n"
    "options:\n"
    "  --comment FILE     store FILE as the archive comment (the installer script)\n"
    "  --module FILE      the module to put in front of the archive (sfx)\n"
    "  --level N, -N      compression level: 0 store, 1 fast .. 5 best (default 3)\n"
    "  --store, --fast, --best   levels 0, 1 and 5\n"
    "  --solid            one compressed stream through all files (better ratio;\n"
    "                     extraction always decodes from the first file)\n"
    "  --text auto        pack text-like files with the text model when it packs\n"
    "                     them smaller than LZ (the default)\n"
    "  --ppm, --text ppm  pack every file with the text model\n"
    "  --no-ppm, --text lz    LZ only\n"
    "  --password         encrypt the entries' data (create, sfx) or open encrypted\n"
    "                     archives (list, test) with a password typed on the terminal\n"
    "                     (asked twice when making an archive; never shown)\n"
    "  --password-file FILE   the same with the first line of FILE\n"
    "  --password-env NAME    the same with the value of environment variable NAME\n"
    "                     (a password has 1 to 127 bytes)\n"
    "  --encrypt-headers  encrypt the block headers too (names, sizes, the comment)\n"
    "  --filter F         filter for every packed file: none, e8 (x86 calls), e8e9\n"
    "                     (calls and jumps), delta:CHANNELS, audio:CHANNELS,\n"
    "                     rgb:WIDTH:GREEN (row width in bytes, first green byte\n"
    "                     0..2), auto (default: e8e9 on executables and libraries,\n"
    "                     by extension or MZ/ELF header; nothing on other files)\n"
    "  --volume-size SIZE split into volumes of at most SIZE bytes (k, M, G: binary\n"
    "                     multiples); the first volume is OUTPUT (setup.exe is\n"
    "                     written as setup.part1.exe), then setup.part2.ulv, ...\n"
    "  --old-volume-names name the volumes setup.exe, setup.u00, setup.u01, ...\n"
    "  --streams          store the files' alternate streams, kept on Linux as the\n"
    "                     extended attributes user.DosStream.NAME:$DATA\n"
    "  --acl FILE         store FILE (a self-relative security descriptor) as the\n"
    "                     security of every file and folder\n"
    "  -h, --help         this text\n"
    "\n"
    "A folder given as PATH is stored with its contents, named relative to it.\n"
    "Exit codes of list and test are those of the module (0 success, 3 damaged data, ...).\n";

// The command's defaults: level 3, not solid, the text model where it pays.
mv::pack::PackSettings command_line_pack_settings() {
    mv::pack::PackSettings s;
    s.text = mv::pack::TextModel::automatic;
    return s;
}

struct Options {
    std::string comment_file;
    std::string module_file;
    mv::pack::PackSettings pack = command_line_pack_settings();
    std::vector<std::string> positional;
    mv::cli::PasswordOptions password;
    uint64_t volume_size = 0;  // 0: one archive
    bool old_volume_names = false;
    bool streams = false;
    std::string acl_file;
};

// --level N, --level=N, -0 .. -5, --store, --fast, --best.
bool parse_level(const std::string& text, int& level) {
    if (text.size() != 1 || text[0] < '0' || text[0] > '5') {
        std::fprintf(stderr, "mossvik: the level is 0 (store) to 5 (best), not %s\n", text.c_str());
        return false;
    }
    level = text[0] - '0';
    return true;
}

bool parse_options(int argc, char** argv, int first, Options& o) {
    for (int i = first; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "mossvik: %s needs a value\n", a.c_str());
                return false;
            }
            out = argv[++i];
            return true;
        };
        if (a == "--comment") {
            if (!value(o.comment_file)) return false;
        } else if (a == "--module") {
            if (!value(o.module_file)) return false;
        } else if (a == "--level") {
            std::string v;
            if (!value(v) || !parse_level(v, o.pack.level)) return false;
        } else if (a.rfind("--level=", 0) == 0) {
            if (!parse_level(a.substr(8), o.pack.level)) return false;
        } else if (a.size() == 2 && a[0] == '-' && a[1] >= '0' && a[1] <= '5') {
            o.pack.level = a[1] - '0';
        } else if (a == "--store") {
            o.pack.level = 0;
        } else if (a == "--fast") {
            o.pack.level = 1;
        } else if (a == "--best") {
            o.pack.level = 5;
        } else if (a == "--ppm" || a == "--no-ppm") {
            o.pack.text = a == "--ppm" ? mv::pack::TextModel::always : mv::pack::TextModel::never;
        } else if (a == "--text") {
            std::string v;
            if (!value(v)) return false;
            if (v == "auto") {
                o.pack.text = mv::pack::TextModel::automatic;
            } else if (v == "ppm") {
                o.pack.text = mv::pack::TextModel::always;
            } else if (v == "lz") {
                o.pack.text = mv::pack::TextModel::never;
            } else {
                std::fprintf(stderr, "mossvik: --text takes auto, ppm or lz, not %s\n", v.c_str());
                return false;
            }
        } else if (a == "--solid") {
            o.pack.solid = true;
        } else if (int taken = mv::cli::take_password_option(argc, argv, i, o.password)) {
            if (taken < 0) return false;
        } else if (a == "--filter") {
            std::string v, error;
            if (!value(v)) return false;
            if (!mv::parse_filter_switch(v, o.pack.filters, error)) {
                std::fprintf(stderr, "mossvik: %s\n", error.c_str());
                return false;
            }
        } else if (a == "--volume-size") {
            std::string v;
            if (!value(v)) return false;
            if (!mv::pack::parse_volume_size(v.c_str(), o.volume_size)) {
                std::fprintf(stderr, "mossvik: --volume-size takes bytes with an optional k, M or G, not %s\n",
                             v.c_str());
                return false;
            }
        } else if (a == "--old-volume-names") {
            o.old_volume_names = true;
        } else if (a == "--streams") {
            o.streams = true;
        } else if (a == "--acl") {
            if (!value(o.acl_file)) return false;
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            std::fprintf(stderr, "mossvik: unknown option %s\n", a.c_str());
            return false;
        } else {
            o.positional.push_back(a);
        }
    }
    return true;
}

bool write_output(const std::string& path, const std::vector<uint8_t>& module, const std::vector<uint8_t>& archive,
                  bool executable);

const char* failure_text(const mv::pack::ArchiveWriter&) { return "cannot encrypt the comment (no random salt)"; }
const char* failure_text(const mv::pack::VolumeSetWriter& w) { return w.error().c_str(); }

// The security and stream blocks that follow an entry.
template <class Writer>
bool add_service_blocks(const Options& o, const char* password, const mv::pack::SourceItem& item,
                        const std::vector<uint8_t>* acl, Writer& w) {
    std::vector<mv::pack::EntrySpec> blocks;
    if (acl) blocks.push_back(mv::pack::packed_service(mv::format::kServiceSecurity, *acl, o.pack.level));
    std::string error;
    if (o.streams && !item.folder && !mv::pack::stream_blocks(item.path, o.pack.level, blocks, error)) {
        std::fprintf(stderr, "mossvik: %s\n", error.c_str());
        return false;
    }
    for (mv::pack::EntrySpec& s : blocks) {
        if (password[0] && !mv::pack::encrypt_entry(s, password)) {
            std::fprintf(stderr, "mossvik: cannot encrypt the streams of %s (no random salt)\n", item.path.c_str());
            return false;
        }
        w.service(s);
    }
    return true;
}

// Fills an ArchiveWriter (one archive) or a VolumeSetWriter (a split one).
template <class Writer>
bool build_archive(const Options& o, const char* password, const std::vector<std::string>& paths, Writer& w) {
    mv::pack::EntryPacker packer(o.pack);
    std::vector<uint8_t> acl;
    if (!o.acl_file.empty() && !mv::pack::read_file_bytes(o.acl_file, acl)) {
        std::fprintf(stderr, "mossvik: cannot read %s\n", o.acl_file.c_str());
        return false;
    }
    if (o.password.encrypt_headers && !w.encrypt_headers(password)) {
        std::fputs("mossvik: cannot encrypt the headers (no random salt)\n", stderr);
        return false;
    }
    w.begin(packer.archive_flags());
    if (!o.comment_file.empty()) {
        std::vector<uint8_t> text;
        if (!mv::pack::read_file_bytes(o.comment_file, text)) {
            std::fprintf(stderr, "mossvik: cannot read %s\n", o.comment_file.c_str());
            return false;
        }
        w.service(mv::pack::packed_comment(text, o.pack.level));
    }
    for (const std::string& p : paths) {
        std::vector<mv::pack::SourceItem> items;
        std::string error;
        if (!mv::pack::collect_items(p, items, error)) {
            std::fprintf(stderr, "mossvik: %s\n", error.c_str());
            return false;
        }
        for (const mv::pack::SourceItem& item : items) {
            mv::pack::EntrySpec e = mv::pack::entry_for_item(item);
            if (!item.folder) {
                std::vector<uint8_t> data;
                if (!mv::pack::read_file_bytes(item.path, data)) {
                    std::fprintf(stderr, "mossvik: cannot read %s\n", item.path.c_str());
                    return false;
                }
                packer.pack(e, data);
                if (password[0] && !mv::pack::encrypt_entry(e, password)) {
                    std::fprintf(stderr, "mossvik: cannot encrypt %s (no random salt)\n", item.path.c_str());
                    return false;
                }
            }
            w.entry(e);
            if (!add_service_blocks(o, password, item, o.acl_file.empty() ? nullptr : &acl, w)) return false;
        }
    }
    w.end(0);
    if (w.failed()) {
        std::fprintf(stderr, "mossvik: %s\n", failure_text(w));
        return false;
    }
    return true;
}

// A split archive: the first volume behind the module at `first`, the
// others named after it.
bool write_volume_set(const Options& o, const char* password, const std::vector<std::string>& paths,
                      const std::vector<uint8_t>& module, bool executable) {
    mv::pack::VolumeSetWriter w(o.volume_size, module.size(), !o.old_volume_names);
    if (!build_archive(o, password, paths, w)) return false;
    std::vector<std::vector<uint8_t>>& volumes = w.volumes();
    std::vector<std::string> names = mv::pack::volume_file_names(o.positional[0], volumes.size(), o.old_volume_names);
    if (names.empty()) {
        std::fprintf(stderr, "mossvik: cannot name %u volumes after %s\n", static_cast<unsigned>(volumes.size()),
                     o.positional[0].c_str());
        return false;
    }
    for (size_t i = 0; i < volumes.size(); ++i) {
        if (!write_output(names[i], i == 0 ? module : std::vector<uint8_t>(), volumes[i], executable && i == 0))
            return false;
        std::printf("%s\n", names[i].c_str());
    }
    return true;
}

bool write_output(const std::string& path, const std::vector<uint8_t>& module, const std::vector<uint8_t>& archive,
                  bool executable) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "mossvik: cannot create %s\n", path.c_str());
        return false;
    }
    bool ok = std::fwrite(module.data(), 1, module.size(), f) == module.size() &&
              std::fwrite(archive.data(), 1, archive.size(), f) == archive.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "mossvik: write error in %s\n", path.c_str());
        std::remove(path.c_str());
        return false;
    }
    if (executable) chmod(path.c_str(), 0755);
    return true;
}

// Following a split archive without asking: a missing volume is named on
// standard error and ends the listing.
struct ListVolumes : mv::VolumeEvents {
    bool quiet = false;  // only a missing volume is told
    void packed_crc_failed(const char*) override {}
    bool ask_next_volume(char* name, size_t) override {
        std::fprintf(stderr, "mossvik: missing volume %s\n", name);
        return false;
    }
    void extracting_from(const char* file_name) override {
        if (!quiet) std::printf("volume %s\n", file_name);
    }
};

// Lists the entries of an archive or self-extracting file, and of the
// volumes after it when it is the first of a set. Without `print`, only
// follows the set (and names a missing volume).
int list_archive(const std::string& path, const char* password, bool print = true) {
    mv::ExtractionRequest request;
    std::snprintf(request.password, sizeof request.password, "%s", password);
    mv::ArchiveReader reader;
    mv::attach_reader(reader, request.password, sizeof request.password);
    bool opened = reader.open_archive(path.c_str());
    mv::report_reader_issues(reader);
    if (!opened) return mv::error_code() ? mv::error_code() : mv::kExitOpen;
    std::vector<uint8_t> comment;
    if (mv::read_comment(reader, request.password, comment) && print)
        std::printf("comment: %u bytes\n", static_cast<unsigned>(comment.size()));
    reader.seek_to_first_block();
    if (print) std::printf("%12s %12s %-6s %-8s  %s\n", "size", "packed", "method", "crc", "name");
    ListVolumes volumes;
    volumes.quiet = !print;
    int64_t packed_parts = 0;
    while (reader.read_header() > 0 && mv::report_reader_issues(reader)) {
        if (reader.current_type == mv::format::kEndBlock) {
            if (!(reader.end.block_flags & mv::format::kEndNextVolume)) break;
            mv::VolumeSwitch step = mv::switch_volume(reader, nullptr, volumes);
            mv::report_reader_issues(reader);
            if (step != mv::VolumeSwitch::switched) {
                if (step == mv::VolumeSwitch::not_archive) {
                    std::fprintf(stderr, "mossvik: %s is not a volume of this archive\n", reader.name());
                    return mv::kExitFatal;
                }
                return mv::kExitWarning;
            }
            reader.return_to(reader.block_start);  // the new volume's first block is listed by the loop
            continue;
        }
        // An entry cut across volumes is listed once, at its last part: with
        // the packed size of all its parts and the CRC of its data.
        if (print && reader.current_type == mv::format::kEntryBlock) {
            const mv::EntryRecord& e = reader.entry;
            if (!(e.block_flags & mv::format::kEntryContinuedFromPrev)) packed_parts = 0;
            packed_parts += e.full_packed_size;
            if (!(e.block_flags & mv::format::kEntryContinuedInNext)) {
                char name[1024];
                mv::oem_to_ansi(e.name, name, sizeof name);
                if (e.wide_name[0]) mv::wide_to_ansi(e.wide_name, name, sizeof name);
                mv::to_native_separators(name);
                char shown[1024];  // control characters escaped for the terminal
                mv::escape_controls(name, shown, sizeof shown, mv::os::ansi_char_length(0xF0) == 4);
                std::printf("%12lld %12lld %-6c %08x  %s%s\n", static_cast<long long>(e.full_unpacked_size),
                            static_cast<long long>(packed_parts), e.method, e.data_crc, shown,
                            e.is_folder() ? "/" : "");
            }
        }
        reader.skip_to_next();
    }
    mv::report_reader_issues(reader);
    return mv::error_code();
}

int test_archive(const std::string& path, const char* password) {
    // A set is followed first without asking, so that a missing volume is
    // named; the test then checks what there is.
    list_archive(path, password, false);
    mv::reset_error();
    mv::ExtractionRequest request;
    std::snprintf(request.password, sizeof request.password, "%s", password);
    request.masks.add("*");
    request.archive_names.add(path.c_str());
    request.test_only = true;
    mv::Extractor extractor(request);
    extractor.run_extraction();
    int code = mv::error_code();
    std::printf("%s: %u entries tested, %s\n", path.c_str(), extractor.extracted_count, code == 0 ? "all OK" : "errors");
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    mv::build_lead_byte_table();
    mv::install_flow_reporter();
    if (argc < 2 || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help")) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    std::string command = argv[1];
    Options o;
    if (!parse_options(argc, argv, 2, o)) return 2;
    const bool making = command == "create" || command == "sfx";
    if (!mv::cli::check_password_options(o.password, making)) return 2;
    // The password, when one is given, for the whole command; wiped on return.
    struct Password {
        char text[mv::cli::kPasswordCapacity] = {};
        ~Password() { mv::secure_wipe(text, sizeof text); }
    } password;
    if (command == "list" || command == "test") {
        if (o.positional.size() != 1) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        if (o.password.source != mv::cli::PasswordOptions::Source::None &&
            !mv::cli::read_password(o.password, false, password.text))
            return 2;
        return command == "list" ? list_archive(o.positional[0], password.text)
                                 : test_archive(o.positional[0], password.text);
    }
    if (command == "create" || command == "sfx") {
        if (o.positional.size() < 2 || (command == "sfx" && o.module_file.empty())) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        std::vector<uint8_t> module;
        if (command == "sfx" && !mv::pack::read_file_bytes(o.module_file, module)) {
            std::fprintf(stderr, "mossvik: cannot read %s\n", o.module_file.c_str());
            return 2;
        }
        if (o.password.source != mv::cli::PasswordOptions::Source::None &&
            !mv::cli::read_password(o.password, true, password.text))
            return 2;
        std::vector<std::string> paths(o.positional.begin() + 1, o.positional.end());
        if (o.volume_size) return write_volume_set(o, password.text, paths, module, command == "sfx") ? 0 : 2;
        mv::pack::ArchiveWriter archive;
        if (!build_archive(o, password.text, paths, archive)) return 2;
        return write_output(o.positional[0], module, archive.bytes(), command == "sfx") ? 0 : 2;
    }
    std::fprintf(stderr, "mossvik: unknown command %s\n", command.c_str());
    std::fputs(kUsage, stderr);
    return 2;
}
