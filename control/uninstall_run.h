// The uninstaller: the module's program left in the destination by an
// install whose script asked for it. It reads the install record beside it
// and removes what the install made: files whose size and CRC still match
// the record, shortcuts, the system's entry for the program (Windows), then
// the folders the install made, once they are empty. Changed files are kept
// and named; files the install replaced are not brought back.
#pragma once
#include <cstddef>
#include <cstdint>

#include "control/sfx_context.h"

namespace mv {

struct UninstallOptions {
    bool silent = false;   // -s, /s: ask nothing, say only what was kept
    bool dry_run = false;  // --dry-run: say what would go, remove nothing
    bool help = false;     // --help, -h, /?
    // The copy in the temporary folder that ends a Windows uninstall: the
    // folder it finishes (empty: this is not that copy).
    char finish_folder[1024] = {};
    const char* bad = nullptr;  // the first argument not understood
};

// False (with `bad` set) for an argument that is not an option of the
// uninstaller.
bool parse_uninstall_options(int32_t count, const char* const* args, UninstallOptions& out);

// True when this program is an uninstaller: its file is named uninstall (or
// uninstall.exe) and an install record lies beside it, or it is the copy
// that finishes one. `folder` gets the installed folder.
bool is_uninstaller(const char* module_path, char* folder, size_t capacity);

// Runs the uninstaller on that folder; returns the exit code.
int32_t run_uninstall(SfxContext& c, const char* folder);

}  // namespace mv
