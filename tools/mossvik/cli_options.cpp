/*
 * Turns a command's arguments into an Options value and prints the help, both from one table, so a
 * new row in kOptions is parsed and listed without other changes. parse_options looks each
 * argument up by long name or letter, restricted to the current command, and passes the value to
 * the row's handler through apply, which reports a refusal on stderr. Handlers write straight into
 * Options, so a repeated switch or setting generally takes its last value, while patterns
 * accumulate and a second password source is an error. help_text walks the same rows in table
 * order and leaves out those without help text.
 */
#include "cli_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pack/input_tree.h"
#include "pack/lz_filter_plan.h"
#include "pack/volume_writer.h"

namespace mv::cli {

namespace {

using Apply = bool (*)(Options& o, const std::string& value, std::string& error);

// One row per spelling and meaning. The parser reads value to decide whether an argument must
// follow, and commands is a set of Command bits. A row needs a name or a letter to be reachable;
// one with a null help still parses but stays out of both help forms.
struct OptionSpec {
    const char* name;        // long form without "--" (null: short only)
    char letter;             // short form (0: none)
    const char* value;       // name of the value in the help (null: a flag)
    unsigned commands;       // where it applies
    const char* help;        // null: not listed (a spelling of another option)
    // Gets an empty string when the row is a flag. Returning false stops the parse; the text left
    // in error is printed, or a general one when it is empty.
    Apply apply;
};

bool set_level(Options& o, int level) {
    o.pack.level = level;
    return true;
}

// Source::None doubles as "not chosen yet", so any second choice is refused, even the same option
// twice: --password-env A --password-env B fails. The check comes before the writes, which leaves
// the first choice intact.
bool set_password_source(Options& o, PasswordOptions::Source source, const std::string& arg, std::string& error) {
    if (o.password.source != PasswordOptions::Source::None) {
        error = "give one of --password, --password-file and --password-env";
        return false;
    }
    o.password.source = source;
    o.password.argument = arg;
    return true;
}

// Takes a whole decimal number within low..high, both included, and leaves out untouched
// otherwise. strtol stops at the first character it cannot use, so "4x" leaves end at 'x' and is
// refused; the empty string needs its own test because end then points at the terminator. A number
// too large for long comes back as LONG_MAX, which is above every high used here.
bool parse_count(const std::string& v, int low, int high, int& out) {
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end || n < low || n > high) return false;
    out = static_cast<int>(n);
    return true;
}

// Shared by --text, --ppm and --no-ppm, so the three override each other and the last one wins:
// --ppm --text=lz ends as never.
bool set_text(Options& o, const std::string& v, std::string& error) {
    if (v == "auto") o.pack.text = mv::pack::TextModel::automatic;
    else if (v == "ppm") o.pack.text = mv::pack::TextModel::always;
    else if (v == "lz") o.pack.text = mv::pack::TextModel::never;
    else {
        error = "--text takes auto, ppm or lz, not " + v;
        return false;
    }
    // Set only after a valid word. It keeps an explicit choice apart from the default in
    // pack.text, which can hold the same value.
    o.text_given = true;
    return true;
}

// Levels as digits: -0 .. -5.
#define MV_LEVEL_DIGIT(n)                                                                          \
    {nullptr, static_cast<char>('0' + (n)), nullptr, kMaking, nullptr,                             \
     [](Options& o, const std::string&, std::string&) { return set_level(o, n); }}

// A name may appear twice if the command sets do not overlap: "comment" takes a FILE when making
// and is a plain flag when listing. If two rows with one name shared a command, the earlier would
// hide the later, since the lookups return the first match. The lambdas must stay without captures
// to convert to the Apply pointer.
const OptionSpec kOptions[] = {
    {"help", 'h', nullptr, kAll | kKeys | kUninstallInfo, "this help", [](Options& o, const std::string&, std::string&) {
         // Only records the request. The remaining arguments are still parsed, so a bad option
         // after --help still makes the parse fail.
         o.help = true;
         return true;
     }},
    {"verbose", 'v', nullptr, kAll, "name each file as it is packed, tested or extracted",
     [](Options& o, const std::string&, std::string&) {
         // Shares one field with --quiet, so -vq ends at -1 and -qv at 1.
         o.verbosity = 1;
         return true;
     }},
    {"quiet", 'q', nullptr, kAll | kKeys, "print nothing but errors",
     [](Options& o, const std::string&, std::string&) {
         o.verbosity = -1;
         return true;
     }},
    {"directory", 'C', "DIR", kMaking | kExtract,
     "create, sfx: take the paths relative to DIR; extract: extract into DIR (made when missing)",
     [](Options& o, const std::string& v, std::string&) {
         o.base_dir = v;
         return true;
     }},
    {"exclude", 0, "PATTERN", kMaking | kExtract,
     "leave out what matches the shell pattern (repeatable); a pattern with '/' matches the whole "
     "archive name, one without any part of it",
     [](Options& o, const std::string& v, std::string&) {
         o.excludes.push_back(v);
         return true;
     }},
    {"exclude-from", 0, "FILE", kMaking | kExtract, "read exclude patterns from FILE, one a line ('#' starts a comment line)",
     [](Options& o, const std::string& v, std::string& error) {
         std::string reason;
         // Uses the same list as --exclude, so later code sees one set of patterns whatever their
         // source.
         if (mv::pack::read_pattern_file(v, o.excludes, reason)) return true;
         error = "cannot read " + v + ": " + reason;
         return false;
     }},
    {"follow-links", 0, nullptr, kMaking, "store what symbolic links point to instead of the links",
     [](Options& o, const std::string&, std::string&) {
         o.follow_links = true;
         return true;
     }},
    {"comment", 0, "FILE", kMaking, "store FILE as the archive comment (the installer script)",
     [](Options& o, const std::string& v, std::string&) {
         o.comment_file = v;
         return true;
     }},
    {"comment", 0, nullptr, kList, "print the archive comment (the installer script) instead of the entries",
     [](Options& o, const std::string&, std::string&) {
         o.show_comment = true;
         return true;
     }},
    {"json", 0, nullptr, kList | kUninstallInfo, "one JSON object per entry and line, for scripts",
     [](Options& o, const std::string&, std::string&) {
         o.json = true;
         return true;
     }},
    {"module", 0, "linux|windows|FILE", kSfx,
     "the module in front of the archive: the Linux one (default), the Windows one, or a file",
     [](Options& o, const std::string& v, std::string&) {
         o.module = v;
         // The module string starts as "linux", so its value alone cannot tell the default from an
         // explicit --module linux.
         o.module_given = true;
         return true;
     }},
    {"sign", 0, "KEY", kSfx,
     "sign the file with the secret key KEY (made by mossvik keygen); the module can check it",
     [](Options& o, const std::string& v, std::string&) {
         o.sign_key = v;
         return true;
     }},
    {"key", 0, "PUB", kVerify, "the public key the file must be signed by (NAME.pub)",
     [](Options& o, const std::string& v, std::string&) {
         o.key_file = v;
         return true;
     }},
    {"mtime", 0, "DATE", kMaking,
     "store DATE as every entry's time (@SECONDS, YYYY-MM-DD or YYYY-MM-DD HH:MM:SS, UTC); "
     "SOURCE_DATE_EPOCH gives it when not given",
     [](Options& o, const std::string& v, std::string& error) {
         if (!mv::pack::parse_date(v, o.times.date)) {
             error = "--mtime takes @SECONDS, YYYY-MM-DD or YYYY-MM-DD HH:MM:SS, not " + v;
             return false;
         }
         // Reached only with a parsed date, so a refused one never switches the time policy on.
         // mtime_given separately records that the option itself was used.
         o.times.active = true;
         o.mtime_given = true;
         return true;
     }},
    {"clamp-mtime", 0, nullptr, kMaking, "with --mtime: only times later than DATE become DATE",
     [](Options& o, const std::string&, std::string&) {
         // Does not set times.active, so the flag alone supplies no date. It may stand before or
         // after --mtime, as the two write different fields.
         o.times.clamp = true;
         return true;
     }},
    {"level", 0, "N", kMaking,
     "0 store, 1 fast .. 5 best (default 3); also -0 .. -5",
     [](Options& o, const std::string& v, std::string& error) {
         if (parse_count(v, 0, 5, o.pack.level)) return true;
         error = "the level is 0 (store) to 5 (best), not " + v;
         return false;
     }},
    MV_LEVEL_DIGIT(0), MV_LEVEL_DIGIT(1), MV_LEVEL_DIGIT(2), MV_LEVEL_DIGIT(3), MV_LEVEL_DIGIT(4),
    MV_LEVEL_DIGIT(5),
    {"store", 0, nullptr, kMaking, "level 0: no compression",
     [](Options& o, const std::string&, std::string&) { return set_level(o, 0); }},
    {"fast", 0, nullptr, kMaking, "level 1: fastest packing",
     [](Options& o, const std::string&, std::string&) { return set_level(o, 1); }},
    {"best", 0, nullptr, kMaking,
     "level 5, and the text model for text files where it packs them at least 5% smaller",
     [](Options& o, const std::string&, std::string&) { return set_level(o, 5); }},
    {"solid", 0, nullptr, kMaking,
     "one compressed stream through all files (better ratio; extraction always decodes from the first "
     "file)",
     [](Options& o, const std::string&, std::string&) {
         o.pack.solid = true;
         return true;
     }},
    {"solid-groups", 0, "N", kMaking,
     "with --solid: N independent solid streams packed in parallel (faster, costs ratio); default 1, "
     "and with --best one per 40 MiB of input, at most 4",
     [](Options& o, const std::string& v, std::string& error) {
         // The range starts at 1 because 0 in solid_groups means "not given" and leaves the number
         // to the packer's rule.
         if (parse_count(v, 1, 256, o.solid_groups)) return true;
         error = "--solid-groups takes 1 to 256, not " + v;
         return false;
     }},
    {"jobs", 'j', "N", kMaking,
     "pack on N threads (default: one per core); the archive is the same for every N",
     [](Options& o, const std::string& v, std::string& error) {
         // As with the groups, 0 is kept for the default of one thread per core and cannot be
         // typed.
         if (parse_count(v, 1, 1024, o.threads)) return true;
         error = "--jobs takes 1 to 1024, not " + v;
         return false;
     }},
    {"text", 0, "auto|ppm|lz", kMaking,
     "the text model (slow to decode): lz never (default), auto for text-like files when it packs "
     "them smaller, ppm for every file",
     [](Options& o, const std::string& v, std::string& error) { return set_text(o, v, error); }},
    {"ppm", 0, nullptr, kMaking, nullptr,
     [](Options& o, const std::string&, std::string& error) { return set_text(o, "ppm", error); }},
    {"no-ppm", 0, nullptr, kMaking, nullptr,
     [](Options& o, const std::string&, std::string& error) { return set_text(o, "lz", error); }},
    {"filter", 0, "F", kMaking,
     "filter for packed files: none, e8 (x86 calls), e8e9 (calls and jumps), delta:CHANNELS, "
     "audio:CHANNELS, rgb:WIDTH:GREEN (row width in bytes, first green byte 0..2), auto (default: "
     "e8e9 on executables and libraries, by extension or MZ/ELF header)",
     [](Options& o, const std::string& v, std::string& error) {
         return mv::parse_filter_switch(v, o.pack.filters, error);
     }},
    {"volume-size", 0, "SIZE", kMaking,
     "split into volumes of at most SIZE bytes (k, M, G: binary multiples); the first volume is OUTPUT "
     "(setup.exe is written as setup.part1.exe), then setup.part2.ulv, ...; the names written are printed",
     [](Options& o, const std::string& v, std::string& error) {
         if (mv::pack::parse_volume_size(v.c_str(), o.volume_size)) return true;
         error = "--volume-size takes bytes with an optional k, M or G, not " + v;
         return false;
     }},
    {"old-volume-names", 0, nullptr, kMaking, "name the volumes setup.exe, setup.u00, setup.u01, ...",
     [](Options& o, const std::string&, std::string&) {
         o.old_volume_names = true;
         return true;
     }},
    {"streams", 0, nullptr, kMaking,
     "store the files' alternate streams, kept on Linux as the extended attributes "
     "user.DosStream.NAME:$DATA",
     [](Options& o, const std::string&, std::string&) {
         o.streams = true;
         return true;
     }},
    {"acl", 0, "FILE", kMaking,
     "store FILE (a self-relative security descriptor) as the security of every file and folder",
     [](Options& o, const std::string& v, std::string&) {
         o.acl_file = v;
         return true;
     }},
    {"password", 0, nullptr, kAll,
     "encrypt the data (create, sfx; typed twice, never shown) or open encrypted archives, with a "
     "password typed on the terminal",
     [](Options& o, const std::string&, std::string& error) {
         // This row is a flag, so --password=TEXT is refused by the parser before it gets here,
         // and the message names the option without the text.
         return set_password_source(o, PasswordOptions::Source::Prompt, "", error);
     }},
    {"password-file", 0, "FILE", kAll, "the same with the first line of FILE",
     [](Options& o, const std::string& v, std::string& error) {
         return set_password_source(o, PasswordOptions::Source::File, v, error);
     }},
    {"password-env", 0, "NAME", kAll,
     "the same with the value of environment variable NAME (a password has 1 to 127 bytes)",
     [](Options& o, const std::string& v, std::string& error) {
         return set_password_source(o, PasswordOptions::Source::Env, v, error);
     }},
    {"encrypt-headers", 0, nullptr, kAll, "encrypt the block headers too (names, sizes, the comment)",
     [](Options& o, const std::string&, std::string&) {
         // Chooses no password source itself; that takes one of the three options above.
         o.password.encrypt_headers = true;
         return true;
     }},
    {"overwrite", 0, "ask|all|skip", kExtract,
     "files that exist already: ask (default; without a terminal the answer is read from standard "
     "input), replace all, or skip all",
     [](Options& o, const std::string& v, std::string& error) {
         if (v == "ask") o.overwrite = Overwrite::ask;
         else if (v == "all") o.overwrite = Overwrite::all;
         else if (v == "skip") o.overwrite = Overwrite::skip;
         else {
             error = "--overwrite takes ask, all or skip, not " + v;
             return false;
         }
         return true;
     }},
};

const char kPathRule[] =
    "Paths are stored as given, relative to the current folder or -C DIR: a folder keeps its own\n"
    "name (\"dir\" gives dir/...); \"dir/\" with a trailing slash, or \".\", packs the folder's contents\n"
    "without its name. A leading '/' is dropped; a path with \"..\" is refused. Symbolic links are\n"
    "stored as links, Unix modes and times are kept; an unreadable file is reported, left out, and\n"
    "the run ends with code 1 after packing the rest. \"-\" as ARCHIVE or OUTPUT writes to standard\n"
    "output, as the file to read it reads standard input. \"--\" ends the options.\n";

const char kExitCodes[] =
    "Exit codes (those of the self-extracting module where they mean the same):\n"
    "  0 success      1 warning (files left out, nothing to do)      2 usage error, not an archive\n"
    "  3 damaged data or wrong password (CRC failed)                  5 write error\n"
    "  6 cannot open the archive                                      8 out of memory\n"
    "  9 cannot create a file or folder                              255 stopped by the user\n";

// Builds the left column, for example "  -j, --jobs N" from letter, name and value; a row without
// a letter gives "  --json".
std::string option_label(const OptionSpec& s) {
    std::string label = "  ";
    if (s.letter) label += std::string("-") + s.letter + (s.name ? ", " : "");
    if (s.name) label += std::string("--") + s.name;
    if (s.value) label += std::string(" ") + s.value;
    return label;
}

// Wraps text to the help's right column.
void append_option(std::string& out, const OptionSpec& s) {
    // s.help must not be null here, since a std::string is built from it below; both callers in
    // help_text test it first.
    std::string label = option_label(s);
    const size_t column = 26, width = 100;
    out += label;
    size_t at = label.size();
    // Labels of up to 24 characters share the line with the text, leaving at least two spaces
    // before column 26. "  --module linux|windows|FILE" has 29, so it gets a line of its own and
    // the text starts on the next. This also keeps column - at from wrapping below zero in the
    // padding.
    if (at + 2 > column) {
        out += "\n";
        at = 0;
    }
    std::string word, text = s.help;
    size_t line = at;
    bool first = true;
    out.append(column - at, ' ');
    line = column;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = text.find(' ', i);
        if (j == std::string::npos) j = text.size();
        word = text.substr(i, j - i);
        if (!first && line + 1 + word.size() > width) {
            out += "\n";
            out.append(column, ' ');
            line = column;
            first = true;
        }
        if (!first) {
            out += ' ';
            ++line;
        }
        out += word;
        line += word.size();
        first = false;
        // After the last word j is text.size(), so i goes past the end and the loop stops.
        i = j + 1;
    }
    out += "\n";
}

// Matches whole names only, without abbreviations. The search goes on after a row of the right
// name but the wrong command: for a listing, the first "comment" row only sets known and the
// second is returned. On a null result, known separates "does not apply to this command" from
// "unknown option".
const OptionSpec* find_long(const std::string& name, unsigned command, bool& known) {
    known = false;
    for (const OptionSpec& s : kOptions) {
        if (!s.name || name != s.name) continue;
        known = true;
        if (s.commands & command) return &s;
    }
    return nullptr;
}

// Works like find_long. Rows without a short form hold letter 0, which a character taken from
// inside an argument can never equal.
const OptionSpec* find_letter(char letter, unsigned command, bool& known) {
    known = false;
    for (const OptionSpec& s : kOptions) {
        if (s.letter != letter) continue;
        known = true;
        if (s.commands & command) return &s;
    }
    return nullptr;
}

// shown is the option as the user may type it, "--jobs" or "-j", and serves only the fallback
// message for handlers that fail without giving a reason.
bool apply(const OptionSpec& s, Options& o, const std::string& shown, const std::string& value) {
    std::string error;
    if (s.apply(o, value, error)) return true;
    if (error.empty()) error = "bad value for " + shown;
    std::fprintf(stderr, "mossvik: %s\n", error.c_str());
    return false;
}

}  // namespace

// o.command must be set beforehand, as every lookup filters by it; with 0 no option would match.
// Operands and options may be mixed in any order. Parsing stops at the first error, and o then
// keeps what earlier arguments stored. The number of operands is not checked here.
bool parse_options(int argc, char** argv, int first, Options& o) {
    const char* cmd = command_name(o.command);
    bool options_end = false;
    for (int i = first; i < argc; ++i) {
        const std::string a = argv[i];
        // Operands are an empty argument, a lone "-", anything not starting with '-', and
        // everything after "--". Because options_end is tested first, a second "--" is an operand
        // too.
        if (options_end || a == "-" || a.size() < 2 || a[0] != '-') {
            o.operands.push_back(a);
            continue;
        }
        if (a == "--") {
            options_end = true;
            continue;
        }
        if (a[1] == '-') {
            const size_t eq = a.find('=');
            // For --level=3 the '=' is at 7, so the name is the 5 characters from 2, "level". Only
            // the first '=' splits, so --exclude=a=b gives the value "a=b".
            const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            bool known;
            const OptionSpec* s = find_long(name, o.command, known);
            if (!s) {
                if (known) std::fprintf(stderr, "mossvik: --%s does not apply to %s (see mossvik %s --help)\n",
                                        name.c_str(), cmd, cmd);
                else std::fprintf(stderr, "mossvik: unknown option --%s (see mossvik %s --help)\n", name.c_str(), cmd);
                return false;
            }
            std::string value;
            if (s->value) {
                // An '=' settles the value even when nothing follows it: --comment= passes an
                // empty string and does not reach for the next argument.
                if (eq != std::string::npos) {
                    value = a.substr(eq + 1);
                } else if (i + 1 < argc) {
                    // The next argument is taken whatever it looks like, so --exclude -v makes
                    // "-v" a pattern. Advancing i keeps it from being parsed again.
                    value = argv[++i];
                } else {
                    std::fprintf(stderr, "mossvik: --%s needs a value (%s)\n", name.c_str(), s->value);
                    return false;
                }
            } else if (eq != std::string::npos) {
                std::fprintf(stderr, "mossvik: --%s takes no value\n", name.c_str());
                return false;
            }
            if (!apply(*s, o, "--" + name, value)) return false;
            continue;
        }
        // Short options, bundled: -vq, -j4, -j 4, -C DIR.
        for (size_t k = 1; k < a.size(); ++k) {
            const char letter = a[k];
            bool known;
            const OptionSpec* s = find_letter(letter, o.command, known);
            if (!s) {
                if (known) std::fprintf(stderr, "mossvik: -%c does not apply to %s (see mossvik %s --help)\n", a[k],
                                        cmd, cmd);
                else std::fprintf(stderr, "mossvik: unknown option -%c (see mossvik %s --help)\n", a[k], cmd);
                return false;
            }
            std::string value;
            if (s->value) {
                // The rest of the bundle is the value: -vj4 sets verbose, then jobs to 4, and that
                // 4 is not read as a level digit, whereas -3j4 sets both. An '=' is not skipped
                // here, so -j=4 passes "=4", which parse_count refuses.
                if (k + 1 < a.size()) {
                    value = a.substr(k + 1);
                } else if (i + 1 < argc) {
                    value = argv[++i];
                } else {
                    std::fprintf(stderr, "mossvik: -%c needs a value (%s)\n", a[k], s->value);
                    return false;
                }
                // Ends the loop over the letters, since what follows was used up as the value.
                k = a.size();
            }
            if (!apply(*s, o, std::string("-") + letter, value)) return false;
        }
    }
    return true;
}

std::string help_text(unsigned command) {
    std::string out;
    if (command == 0) {
        out += "mossvik: makes Ulv archives and self-extracting files, lists, tests and extracts them.\n\n";
        out += "usage:\n";
        for (const CommandSpec& c : commands()) out += std::string("  ") + c.usage + "\n      " + c.what + "\n";
        out += "  mossvik help COMMAND, mossvik COMMAND --help    one command's options\n";
        out += "  mossvik --version\n\noptions (the commands they apply to in brackets):\n";
        // In the whole help a name with two rows, such as "comment", is listed twice, and the
        // bracketed commands tell them apart.
        for (const OptionSpec& s : kOptions) {
            if (!s.help) continue;
            OptionSpec shown = s;
            std::string h = s.help;
            std::string where;
            // An option that covers all of kAll gets no bracket. The others collect the names of
            // their commands, joined by commas in the order of commands().
            for (const CommandSpec& c : commands())
                if (s.commands & c.id && (s.commands & kAll) != kAll) where += where.empty() ? c.name : std::string(",") + c.name;
            if (!where.empty()) h = "[" + where + "] " + h;
            // shown is a copy because the table is const, and its help points into h, so h must
            // live until append_option returns.
            shown.help = h.c_str();
            append_option(out, shown);
        }
    } else {
        for (const CommandSpec& c : commands())
            if (c.id == command) out += std::string("usage: ") + c.usage + "\n" + c.what + ".\n\noptions:\n";
        // No brackets here, as every row listed applies to the one command asked for.
        for (const OptionSpec& s : kOptions)
            if (s.help && (s.commands & command)) append_option(out, s);
    }
    // The path rules concern packing, so a command that only reads or handles keys leaves them
    // out; the exit codes follow in every case.
    if (command == 0 || (command & kMaking)) out += std::string("\n") + kPathRule;
    out += std::string("\n") + kExitCodes;
    return out;
}

}  // namespace mv::cli
