// Real extraction of arbitrary bytes into a sandbox: a fresh destination
// folder holding planted links (to a folder outside, to a file outside, and a
// dangling one) is emptied and set up again for every input, every existing
// name is replaced without asking, and afterwards nothing outside the
// destination may have changed: the sandbox holds only the input, the
// destination and the outside folder, which holds only its untouched file.
// This reaches the writer (pre-sizing, truncation, times, attributes, folder
// creation, the replace policy) that a test-mode run never does.
//
// A run that ends without any error has also written the right bytes: each
// file entry of a plain name, the only entry of its name, the archive's
// names all plain, must have left a file whose CRC is the entry's (an entry's
// bytes that went elsewhere, say to the memory of a link before it, would
// still pass the driver's own check, computed on the bytes).
// The sandbox lies under $TMPDIR (/tmp when it is not set).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "common/crc32.h"
#include "extract/extraction_request.h"
#include "extract/extractor.h"
#include "extract/run_state.h"
#include "platform/lead_bytes.h"
#include "platform/link_target.h"
#include "platform/os.h"

namespace fs = std::filesystem;

namespace {

std::string g_root, g_archive, g_dest, g_outside;
std::string g_start;  // the fuzzer's own current folder, given back after each input
const char kCanary[] = "canary";

// No reporter is installed: nothing is shown and every prompt would be
// answered with Cancel (the policy replaces every name without asking).
void init() {
    mv::build_lead_byte_table();
    g_start = fs::current_path().string();
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-extract-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) std::abort();
    g_root = name.data();
    g_archive = g_root + "/input.ulv";
    g_dest = g_root + "/dest";
    g_outside = g_root + "/outside";
    fs::create_directory(g_outside);
    FILE* f = std::fopen((g_outside + "/file").c_str(), "wb");
    if (!f) std::abort();
    std::fputs(kCanary, f);
    std::fclose(f);
    chmod((g_outside + "/file").c_str(), 0444);
    // The sandbox goes when the fuzzer ends normally (a crash leaves it to look at).
    std::atexit([] {
        std::error_code ec;
        if (chdir(g_start.c_str()) != 0) return;
        for (const auto& e : fs::recursive_directory_iterator(g_root, ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ec);
        fs::remove_all(g_root, ec);
    });
}

void fresh_destination() {
    std::error_code ec;
    if (!mv::os::set_current_folder(g_root.c_str(), nullptr)) std::abort();
    for (const auto& e : fs::recursive_directory_iterator(g_dest, ec))
        fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ec);
    fs::remove_all(g_dest, ec);
    if (!fs::create_directory(g_dest, ec)) std::abort();
    if (symlink(g_outside.c_str(), (g_dest + "/ldir").c_str()) != 0 ||
        symlink((g_outside + "/file").c_str(), (g_dest + "/lfile").c_str()) != 0 ||
        symlink((g_outside + "/new").c_str(), (g_dest + "/ldangling").c_str()) != 0)
        std::abort();
    if (!mv::os::set_current_folder(g_dest.c_str(), nullptr)) std::abort();
}

// Anything written outside the destination ends the run as a finding.
void check_outside() {
    std::set<std::string> root, outside;
    for (const auto& e : fs::directory_iterator(g_root)) root.insert(e.path().filename().string());
    for (const auto& e : fs::directory_iterator(g_outside)) outside.insert(e.path().filename().string());
    if (root != std::set<std::string>{"input.ulv", "dest", "outside"}) __builtin_trap();
    if (outside != std::set<std::string>{"file"}) __builtin_trap();
    struct stat st;
    if (lstat((g_outside + "/file").c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0777) != 0444 ||
        st.st_size != static_cast<off_t>(sizeof kCanary - 1))
        __builtin_trap();
    char buffer[sizeof kCanary] = {};
    FILE* f = std::fopen((g_outside + "/file").c_str(), "rb");
    if (!f || std::fread(buffer, 1, sizeof buffer, f) != sizeof kCanary - 1 || std::memcmp(buffer, kCanary, 6) != 0)
        __builtin_trap();
    std::fclose(f);
}

// A name the driver takes as it is: ASCII letters, digits, '_', '-' and
// inner dots, parts separated by '\\' or '/', none empty. The form the
// destination gives it ('/' separated) goes to out.
bool plain_name(const char* name, std::string& out) {
    out.clear();
    bool part_start = true;
    for (const char* p = name; *p; ++p) {
        const char c = *p;
        if (c == '\\' || c == '/') {
            if (part_start) return false;
            out += '/';
            part_start = true;
            continue;
        }
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                            c == '_' || c == '-';
        if (!letter && !(c == '.' && !part_start)) return false;
        out += c;
        part_start = false;
    }
    return !out.empty() && !part_start;
}

// After a run without any error: the bytes of the files it wrote (see the
// head of the file).
void check_written_bytes(const uint8_t* data, size_t size) {
    using namespace mv::format;
    if (mv::error_code() != 0) return;
    mv::ArchiveReader reader;
    if (!reader.open_archive_memory(data, size, "input") || reader.encrypted_headers) return;
    struct Seen {
        uint32_t entries = 0;
        bool plain_file = false;
        bool only_folders = true;  // every entry of the name is a folder
        uint32_t crc = 0;
    };
    std::map<std::string, Seen> names;
    std::set<std::string> ways;  // every folder on an entry's way, and every link
    std::string local;
    while (reader.read_header() > 0) {
        if (reader.current_type == kEndBlock) break;
        if (reader.current_type == kEntryBlock) {
            const mv::EntryRecord& e = reader.entry;
            if ((e.block_flags & kEntryUnicodeName) || !plain_name(e.name, local)) return;
            Seen& s = names[local];
            ++s.entries;
            const uint16_t usual = kEntryEncrypted | kEntryOldComment | kEntrySolid | kEntryHighSizes | kEntrySalt |
                                   kEntryExtTime | 0x8000;
            const bool regular = e.host_system <= kHostWin32 ? (e.attributes & (kAttrFolder | kAttrVolumeLabel)) == 0
                                 : e.host_system == kHostUnix ? (e.attributes & mv::kUnixTypeMask) == mv::kUnixFile
                                                              : false;
            s.plain_file = (e.block_flags & ~usual) == 0 && regular;
            if (!e.is_folder()) s.only_folders = false;
            s.crc = e.data_crc;
            if (e.host_system == kHostUnix && mv::is_unix_link(e.attributes)) ways.insert(local);
            for (size_t at = local.find('/'); at != std::string::npos; at = local.find('/', at + 1))
                ways.insert(local.substr(0, at));
        }
        reader.skip_to_next();
    }
    for (const auto& [name, s] : names) {
        if (s.entries != 1 || !s.plain_file || ways.count(name)) continue;
        const std::string top = name.substr(0, name.find('/'));
        if (top == "ldir" || top == "lfile" || top == "ldangling") continue;
        // Below a name that another entry gives as anything but a folder (a
        // file or a link made in a folder's place) nothing is checked.
        bool below_other = false;
        for (size_t at = name.find('/'); at != std::string::npos; at = name.find('/', at + 1)) {
            auto up = names.find(name.substr(0, at));
            if (up != names.end() && !up->second.only_folders) below_other = true;
        }
        if (below_other) continue;
        struct stat st;
        const std::string path = g_dest + "/" + name;
        if (lstat(path.c_str(), &st) != 0) {
            if (errno == EACCES) continue;  // below a folder its mode closed
            __builtin_trap();               // a file without error is there
        }
        if (!S_ISREG(st.st_mode)) __builtin_trap();
        std::vector<uint8_t> bytes;
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) continue;  // written without read permission for its owner
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
        if (mv::crc32_of(bytes.data(), bytes.size()) != s.crc) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (init(), true);
    (void)ready;
    FILE* f = std::fopen(g_archive.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    fresh_destination();

    mv::reset_error();
    mv::run_state() = mv::RunState{};
    int stop;
    {
        mv::ExtractionRequest request;
        request.overwrite_all = true;
        std::strcpy(request.password, "fuzz");
        stop = mv::extract_all(g_archive.c_str(), request);
    }
    check_outside();
    check_written_bytes(data, size);
    // The fuzzer reads its inputs by the names it was given, which may be
    // relative to its own folder.
    if (chdir(g_start.c_str()) != 0) std::abort();
    // Memory may fail for a claimed size; nothing else may stop the run
    // (the disk of the sandbox does not fill up, no prompt is asked).
    if (stop != 0 && stop != mv::kExitMemory) std::abort();
    return 0;
}
