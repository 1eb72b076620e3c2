#include "pack_checks.h"

#include <cstring>

#include "control/script_commands.h"
#include "control/script_lines.h"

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

}  // namespace

int warn_script(const std::vector<uint8_t>& script, std::FILE* to) {
    ScriptReader reader{reinterpret_cast<const char*>(script.data()), script.size(), 0};
    std::vector<char> line(kScriptLineSize);
    int warnings = 0;
    uint32_t number = 0;
    // A block runs from the line after its command up to a line that begins
    // with '}' (or the end of the script); its lines are text, not commands.
    bool in_block = false;
    while (read_script_line(reader, line.data())) {
        ++number;
        const char* text = line.data();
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
        const char* equals = std::strchr(text, '=');
        const std::string keyword = equals ? std::string(text, static_cast<size_t>(equals - text)) : text;
        const ScriptKeyword k = find_script_keyword(keyword.c_str());
        if (k == ScriptKeyword::None) {
            std::fprintf(to, "mossvik: warning: script line %u: '%s' is not a command (it does nothing)\n",
                         static_cast<unsigned>(number), mv::pack::shown_name(keyword).c_str());
            ++warnings;
        }
        // A block follows License and a Text without '='.
        if (k == ScriptKeyword::License || (k == ScriptKeyword::Text && !equals)) in_block = true;
    }
    return warnings;
}

}  // namespace mv::cli
