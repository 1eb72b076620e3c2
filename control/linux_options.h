// The Linux module's command line, GNU style. Our options are parsed first;
// an unknown word beginning with "--" is refused (arguments for the setup
// programs go after "--"); every other argument, and everything after "--",
// becomes the command-line tail that the setup programs receive. Pure: no
// OS, no globals.
#pragma once
#include <cstdint>

namespace mv {

enum class OverwriteChoice : int32_t { Ask, All, Skip };
enum class RunMode : int32_t { Install, Help, Version, List, Check, Info };

struct LinuxOptions {
    RunMode mode;
    bool silent;         // -s, --silent
    bool quiet;          // -q: no progress, no "Extracting" lines
    bool verbose;        // -v: every line, also on a terminal
    bool no_exec;        // --noexec: no Setup, Presetup or shortcuts
    bool no_color;       // --no-color
    bool accept;         // --accept: answer the license question yes
    bool wait;           // --wait: wait for Setup, end with its exit code
    bool no_space_check; // --no-space-check
    OverwriteChoice overwrite;
    bool overwrite_given;
    char target[1024];         // -d, --target (empty: not given; "~" is expanded by the terminal UI)
    char password_file[1024];  // --password-file (empty: not given)
    char password_env[256];    // --password-env (empty: not given)
    char verify_key[1024];     // --verify-key (empty: not given)
    // Arguments that are not ours, each preceded by one space; an argument
    // holding a space, a tab or a double quote is put in double quotes
    // (inner quotes doubled), so the setup programs see the same words.
    char tail[1024];
    // Set when parsing failed: the one line to print before exiting.
    char error[256];
};

// Parses the arguments after the program name. False on a usage error
// (out.error says which); out is filled as far as it got.
bool parse_linux_options(int32_t count, const char* const* args, LinuxOptions& out);

// The --help text (after the usage line) and the --version line.
const char* linux_help_text();
// "Usage: PROGRAM [OPTION]..." naming the program as it was called.
void linux_usage_line(const char* program, char* out, int32_t capacity);
const char* linux_version_text();

}  // namespace mv
