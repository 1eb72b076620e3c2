#include "control/linux_options.h"

#include <cstring>

namespace mv {
namespace {

// Copies text into a fixed buffer; false when it does not fit.
bool copy_into(char* out, int32_t capacity, const char* text) {
    size_t n = std::strlen(text);
    // The terminator counts too: a 1024-byte field takes at most 1023 bytes. Nothing is written
    // when the text is too long, so a cut path or name is never used.
    if (n + 1 > static_cast<size_t>(capacity)) return false;
    std::memcpy(out, text, n + 1);
    return true;
}

void set_error(LinuxOptions& o, const char* what, const char* name) {
    size_t limit = sizeof o.error - 1;
    size_t n = 0;
    const char* parts[2] = {what, name};
    for (const char* part : parts)
        for (const char* p = part; *p && n < limit; ++p) o.error[n++] = *p;
    o.error[n] = 0;
}

// Appends one argument to the tail, quoted when the setup program would
// otherwise split it or lose its quotes.
bool append_tail(LinuxOptions& o, const char* arg) {
    size_t n = std::strlen(o.tail);
    size_t limit = sizeof o.tail - 1;
    // An empty argument is quoted as well, or it would vanish between two spaces. The argument a
    // "b" goes in as a space and then "a ""b""": the outer pair holds it together and each inner
    // quote is written twice.
    bool quote = *arg == 0 || std::strpbrk(arg, " \t\"") != nullptr;
    auto put = [&](char c) {
        // One byte stays free for the terminator. Once a byte does not fit, ok stays false and
        // nothing more is added; the callers treat the cut tail as an error.
        if (n >= limit) return false;
        o.tail[n++] = c;
        return true;
    };
    bool ok = put(' ');
    if (quote) ok = ok && put('"');
    for (const char* p = arg; ok && *p; ++p) {
        if (*p == '"') ok = put('"');
        ok = ok && put(*p);
    }
    if (quote) ok = ok && put('"');
    o.tail[n] = 0;
    return ok;
}

enum class Takes { Nothing, Value };

struct LongOption {
    const char* name;
    char short_name;  // 0: no short form
    Takes takes;
};

const LongOption kOptions[] = {
    {"help", 'h', Takes::Nothing},          {"version", 0, Takes::Nothing},
    {"target", 'd', Takes::Value},          {"silent", 's', Takes::Nothing},
    {"overwrite", 0, Takes::Value},         {"quiet", 'q', Takes::Nothing},
    {"verbose", 'v', Takes::Nothing},       {"list", 0, Takes::Nothing},
    {"check", 0, Takes::Nothing},           {"noexec", 0, Takes::Nothing},
    {"password-file", 0, Takes::Value},     {"password-env", 0, Takes::Value},
    {"no-color", 0, Takes::Nothing},        {"verify-key", 0, Takes::Value},
    {"no-color", 0, Takes::Nothing},        {"info", 0, Takes::Nothing},
    {"accept", 0, Takes::Nothing},          {"wait", 0, Takes::Nothing},
    {"no-space-check", 0, Takes::Nothing},
};

const LongOption* find_long(const char* name, size_t length) {
    // The length is compared first because a name may be followed by =value; this also means that
    // an abbreviation such as --sil is not recognised and goes to the tail.
    for (const LongOption& o : kOptions)
        if (std::strlen(o.name) == length && std::memcmp(o.name, name, length) == 0) return &o;
    return nullptr;
}

const LongOption* find_short(char c) {
    for (const LongOption& o : kOptions)
        if (o.short_name == c) return &o;
    return nullptr;
}

const char* mode_option(RunMode mode) {
    return mode == RunMode::List ? "--list" : mode == RunMode::Check ? "--check" : "--info";
}

bool set_mode(LinuxOptions& o, RunMode mode, const char* name) {
    // Help and version win over everything; --list, --check and --info
    // exclude each other (--check tests what --list shows: run one, then
    // the other).
    if (mode == RunMode::Help) {
        o.mode = mode;
        return true;
    }
    if (o.mode == RunMode::Help || o.mode == RunMode::Version) return true;
    if (mode != RunMode::Help && mode != RunMode::Version && o.mode != RunMode::Install && o.mode != mode) {
        const char* parts[4] = {mode_option(o.mode), " and --", name,
                                " cannot be combined: each is a run of its own (run one, then the other)"};
        size_t n = 0, limit = sizeof o.error - 1;
        for (const char* part : parts)
            for (const char* p = part; *p && n < limit; ++p) o.error[n++] = *p;
        o.error[n] = 0;
        return false;
    }
    o.mode = mode;
    return true;
}

// Applies one recognised option with its value (null when it takes none).
bool apply(LinuxOptions& o, const LongOption& option, const char* value) {
    const char* name = option.name;
    if (!std::strcmp(name, "help")) return set_mode(o, RunMode::Help, name);
    if (!std::strcmp(name, "version")) {
        if (o.mode != RunMode::Help) o.mode = RunMode::Version;
        return true;
    }
    if (!std::strcmp(name, "list")) return set_mode(o, RunMode::List, name);
    if (!std::strcmp(name, "check")) return set_mode(o, RunMode::Check, name);
    if (!std::strcmp(name, "info")) return set_mode(o, RunMode::Info, name);
    if (!std::strcmp(name, "silent")) {
        // The setup programs see the silent switch, as on Windows, where the
        // whole command line after the module's name is passed on.
        o.silent = true;
        if (append_tail(o, "-s")) return true;
        set_error(o, "the command line is too long", "");
        return false;
    }
    if (!std::strcmp(name, "quiet")) o.quiet = true, o.verbose = false;
    else if (!std::strcmp(name, "verbose")) o.verbose = true, o.quiet = false;
    else if (!std::strcmp(name, "noexec")) o.no_exec = true;
    else if (!std::strcmp(name, "no-color")) o.no_color = true;
    else if (!std::strcmp(name, "accept")) o.accept = true;
    else if (!std::strcmp(name, "wait")) o.wait = true;
    else if (!std::strcmp(name, "no-space-check")) o.no_space_check = true;
    else if (!std::strcmp(name, "overwrite")) {
        if (!std::strcmp(value, "ask")) o.overwrite = OverwriteChoice::Ask;
        else if (!std::strcmp(value, "all")) o.overwrite = OverwriteChoice::All;
        else if (!std::strcmp(value, "skip")) o.overwrite = OverwriteChoice::Skip;
        else {
            set_error(o, "--overwrite takes ask, all or skip, not ", value);
            return false;
        }
        o.overwrite_given = true;
    } else {
        char* out = nullptr;
        int32_t capacity = 0;
        if (!std::strcmp(name, "target")) out = o.target, capacity = sizeof o.target;
        else if (!std::strcmp(name, "password-file")) out = o.password_file, capacity = sizeof o.password_file;
        else if (!std::strcmp(name, "verify-key")) out = o.verify_key, capacity = sizeof o.verify_key;
        else out = o.password_env, capacity = sizeof o.password_env;
        if (!*value) {
            set_error(o, "an empty value is not allowed for --", name);
            return false;
        }
        if (!copy_into(out, capacity, value)) {
            set_error(o, "the value is too long for --", name);
            return false;
        }
        if (o.password_file[0] && o.password_env[0]) {
            set_error(o, "--password-file and --password-env cannot be combined", "");
            return false;
        }
    }
    return true;
}

// A bundle of short options ("-sq", "-dDIR", "-d DIR"). Returns 0 when the
// word is not ours (an unknown letter), 1 when it was used, -1 on an error;
// *used_next tells that the value came from the next argument.
int short_bundle(LinuxOptions& o, const char* word, const char* next, bool* used_next) {
    *used_next = false;
    // The first pass only looks, so an unknown letter leaves everything unset: -sx goes to the
    // tail as it stands and does not turn silent on. It stops at a letter that takes a value,
    // because the rest of the word is that value, as DIR in -sdDIR.
    for (const char* p = word + 1; *p; ++p) {
        const LongOption* option = find_short(*p);
        if (!option) return 0;
        if (option->takes == Takes::Value) break;
    }
    for (const char* p = word + 1; *p; ++p) {
        // option cannot be null here: the first pass found every letter up to the one with a
        // value, and this loop returns there.
        const LongOption* option = find_short(*p);
        if (option->takes == Takes::Nothing) {
            if (!apply(o, *option, nullptr)) return -1;
            continue;
        }
        const char* value = p[1] ? p + 1 : next;
        if (!value) {
            const char letter[2] = {*p, 0};
            set_error(o, "a value is needed for -", letter);
            return -1;
        }
        *used_next = !p[1];
        return apply(o, *option, value) ? 1 : -1;
    }
    return 1;
}

}  // namespace

bool parse_linux_options(int32_t count, const char* const* args, LinuxOptions& out) {
    std::memset(&out, 0, sizeof out);
    for (int32_t i = 0; i < count; ++i) {
        const char* word = args[i] ? args[i] : "";
        const char* next = i + 1 < count ? args[i + 1] : nullptr;
        if (!std::strcmp(word, "--")) {
            for (++i; i < count; ++i)
                if (!append_tail(out, args[i] ? args[i] : "")) {
                    set_error(out, "the command line is too long", "");
                    return false;
                }
            break;
        }
        int used = 0;
        if (word[0] == '-' && word[1] == '-') {
            const char* name = word + 2;
            const char* equals = std::strchr(name, '=');
            size_t length = equals ? static_cast<size_t>(equals - name) : std::strlen(name);
            const LongOption* option = find_long(name, length);
            if (option) {
                const char* value = nullptr;
                if (option->takes == Takes::Value) {
                    value = equals ? equals + 1 : next;
                    if (!value) {
                        set_error(out, "a value is needed for --", option->name);
                        return false;
                    }
                    if (!equals) ++i;
                } else if (equals) {
                    set_error(out, "no value is taken by --", option->name);
                    return false;
                }
                if (!apply(out, *option, value)) return false;
                used = 1;
            } else {
                // Not ours: refused rather than handed on, so a mistyped
                // option never installs by surprise.
                char name_only[64];
                size_t n = length < sizeof name_only - 1 ? length : sizeof name_only - 1;
                std::memcpy(name_only, name, n);
                name_only[n] = 0;
                set_error(out, "unknown option --", name_only);
                size_t at = std::strlen(out.error);
                const char* hint = " (arguments for the setup program go after --)";
                for (const char* p = hint; *p && at < sizeof out.error - 1; ++p) out.error[at++] = *p;
                out.error[at] = 0;
                return false;
            }
        } else if (word[0] == '-' && word[1]) {
            bool used_next = false;
            used = short_bundle(out, word, next, &used_next);
            if (used < 0) return false;
            if (used_next) ++i;
        }
        if (!used && !append_tail(out, word)) {
            set_error(out, "the command line is too long", "");
            return false;
        }
    }
    return true;
}

const char* linux_version_text() { return "mossvik-sfx 1.0\n"; }

const char* linux_help_text() {
    // The usage line, which names the program as it was called, comes first
    // (linux_usage_line).
    return "Installs the files of the archive appended to this program.\n"
           "Arguments after \"--\", words that are not options, and the switch -s are passed\n"
           "on to the setup programs of the archive's script. An unknown --option is refused.\n"
           "\n"
           "  -d, --target DIR         install into DIR, without the destination question\n"
           "                           (missing folders are created)\n"
           "  -s, --silent             unattended: no question, no waiting; an existing file\n"
           "                           is kept (see --overwrite) and a missing answer is an error\n"
           "      --accept             answer the license question yes\n"
           "      --overwrite=WHEN     existing files: ask (default), all (replace), skip\n"
           "  -q, --quiet              no progress and no per-file lines\n"
           "  -v, --verbose            a line for every file, also on a terminal\n"
           "      --info               show the title, size, entries, script and version\n"
           "      --list               list the entries on standard output, extract nothing\n"
           "      --check              test every entry, extract nothing\n"
           "      --noexec             extract, but run no setup program and make no shortcut\n"
           "      --wait               wait for the setup program and exit with its exit code\n"
           "      --no-space-check     do not check the free space before writing\n"
           "      --password-file FILE read the password from the first line of FILE\n"
           "      --password-env NAME  read the password from the environment variable NAME\n"
           "      --no-color           no colour (also when NO_COLOR is set or TERM=dumb)\n"
           "      --verify-key PUB     install only when this file is signed by the key PUB\n"
           "                           (a .pub file or the key's text); see also\n"
           "                           ~/.config/mossvik-sfx/trusted-keys\n"
           "  -h, --help               show this help and exit\n"
           "      --version            show the version and exit\n"
           "\n"
           "Prompts and messages go to the terminal (standard error); --info, --list and\n"
           "--check write their results to standard output. Without a terminal, each\n"
           "question reads one line of standard input (its end means Cancel), and the\n"
           "question and the answer read are written to standard error as one line.\n"
           "\n"
           "An install that fails or is stopped (Ctrl-C included) is taken back: files it\n"
           "replaced return, what it made goes. Not taken back: what the script's Delete\n"
           "removed and what its setup program did. The install is recorded in\n"
           "DEST/.mossvik-install; a script with Uninstall= leaves DEST/uninstall.\n"
           "\n"
           "Exit status:\n"
           "  0  success                 1  warning (something was skipped)\n"
           "  2  fatal error or a wrong option\n"
           "  3  damaged data or a wrong password\n"
           "  5  write error             6  open error\n"
           "  8  not enough memory       9  create error\n"
           "255  cancelled by the user (or the license declined)\n"
           "With --wait, the setup program's exit code when the installation succeeded.\n";
}

void linux_usage_line(const char* program, char* out, int32_t capacity) {
    if (capacity <= 0) return;
    const char* name = program && *program ? program : "mossvik-sfx";
    const char* parts[3] = {"Usage: ", name, " [OPTION]... [--] [ARGUMENT]...\n"};
    int32_t n = 0;
    for (const char* part : parts)
        for (const char* p = part; *p && n < capacity - 1; ++p) out[n++] = *p;
    out[n] = 0;
}

}  // namespace mv
