#include "pack_checks.h"

#include <cstring>

namespace mv::cli {

std::string windows_written_name(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 32 || std::strchr("?*<>|\":", b)) c = '_';
    }
    return out;
}

int warn_windows_names(const std::vector<mv::pack::InputItem>& items, std::FILE* to) {
    int warnings = 0;
    for (const mv::pack::InputItem& it : items) {
        const std::string written = windows_written_name(it.name);
        if (written == it.name) continue;
        std::fprintf(to, "mossvik: warning: %s: the Windows module writes this name as %s\n",
                     mv::pack::shown_name(it.name).c_str(), mv::pack::shown_name(written).c_str());
        ++warnings;
    }
    return warnings;
}

namespace {

bool is_blank(const char* s) {
    for (; *s; ++s)
        if (*s != ' ' && *s != '\t') return false;
    return true;
}

// The installer script's commands as the module reads them (letter case
// ignored; the module's table is control/script_commands.cpp, which the
// packer does not link: tests/e2e/test_mossvik_cli.py packs a script of every
// command and expects no warning).
enum class Command { None, Other, Text, License };

// Keywords compare as ASCII letters without case.
bool same_keyword(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a + 32) : *a;
        const char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b + 32) : *b;
        if (x != y) return false;
        if (x == 0) return true;
    }
}

Command find_command(const std::string& keyword) {
    static const char* const kNames[] = {"Delete",   "Text",     "Title",   "Path",     "Silent",
                                         "Overwrite", "Setup",   "TempMode", "License", "Presetup",
                                         "ExtSign",  "Shortcut", "SavePath"};
    for (const char* name : kNames) {
        if (!same_keyword(keyword.c_str(), name)) continue;
        if (!std::strcmp(name, "Text")) return Command::Text;
        if (!std::strcmp(name, "License")) return Command::License;
        return Command::Other;
    }
    return Command::None;
}

// The next line of the script without its line end (CR LF, CR or LF);
// false at the end.
bool next_line(const std::vector<uint8_t>& script, size_t& at, std::string& line) {
    if (at >= script.size()) return false;
    line.clear();
    while (at < script.size() && script[at] != '\r' && script[at] != '\n') line += static_cast<char>(script[at++]);
    if (at < script.size() && script[at] == '\r') ++at;
    if (at < script.size() && script[at] == '\n') ++at;
    return true;
}

}  // namespace

int warn_script(const std::vector<uint8_t>& script, std::FILE* to) {
    size_t at = 0;
    std::string line;
    int warnings = 0;
    uint32_t number = 0;
    // A block runs from the line after its command up to a line that begins
    // with '}' (or the end of the script); its lines are text, not commands.
    bool in_block = false;
    while (next_line(script, at, line)) {
        ++number;
        const char* text = line.c_str();
        if (in_block) {
            if (text[0] == '}') in_block = false;
            continue;
        }
        // A braced block after any line (also a misspelt command's) is text.
        if (text[0] == '{') {
            in_block = true;
            continue;
        }
        if (text[0] == ';' || text[0] == '}' || is_blank(text)) continue;
        const size_t equals = line.find('=');
        const std::string keyword = equals == std::string::npos ? line : line.substr(0, equals);
        const Command c = find_command(keyword);
        if (c == Command::None) {
            std::fprintf(to, "mossvik: warning: script line %u: '%s' is not a command (it does nothing)\n",
                         static_cast<unsigned>(number), mv::pack::shown_name(keyword).c_str());
            ++warnings;
        }
        // A block follows License and a Text without '='.
        if (c == Command::License || (c == Command::Text && equals == std::string::npos)) in_block = true;
    }
    return warnings;
}

}  // namespace mv::cli
