// Real extraction of arbitrary bytes into a sandbox: a fresh destination
// folder holding planted links (to a folder outside, to a file outside, and a
// dangling one) is emptied and set up again for every input, every existing
// name is replaced without asking, and afterwards nothing outside the
// destination may have changed: the sandbox holds only the input, the
// destination and the outside folder, which holds only its untouched file.
// This reaches the writer (pre-sizing, truncation, times, attributes, folder
// creation, the replace policy) that a test-mode run never does.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "extract/extraction_request.h"
#include "extract/extractor.h"
#include "extract/run_state.h"
#include "platform/lead_bytes.h"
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
    char name[] = "/tmp/fuzz-extract-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    g_root = name;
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
    // The fuzzer reads its inputs by the names it was given, which may be
    // relative to its own folder.
    if (chdir(g_start.c_str()) != 0) std::abort();
    // Memory may fail for a claimed size; nothing else may stop the run
    // (the disk of the sandbox does not fill up, no prompt is asked).
    if (stop != 0 && stop != mv::kExitMemory) std::abort();
    return 0;
}
