#include "control/command_line.h"

#include <cstring>

namespace mv {

void parse_command_line(const char* raw, CommandLine& out) {
    out.tail[0] = 0;
    out.silent = false;
    const char* p = raw ? raw : "";
    // Skip a quoted module name up to its closing quote (none: no tail).
    if (*p == '"') {
        p = std::strchr(p + 1, '"');
        if (!p) return;
    }
    const char* start = std::strpbrk(p, " /");
    if (!start) return;
    size_t n = std::strlen(start);
    if (n > sizeof out.tail - 1) n = sizeof out.tail - 1;
    std::memcpy(out.tail, start, n);
    out.tail[n] = 0;

    // A switch starts outside quotes at '-' (first or after a space) or '/'.
    int quotes = 0;
    bool only_spaces = true;
    const char* t = out.tail;
    for (size_t i = 0; t[i]; ++i) {
        char c = t[i];
        if (c != ' ') only_spaces = false;
        if (c == '"') {
            ++quotes;
            continue;
        }
        if (quotes % 2 != 0) continue;
        bool starts = c == '/' || (c == '-' && (i == 0 || t[i - 1] == ' '));
        if (starts && (t[i + 1] == 's' || t[i + 1] == 'S') && (t[i + 2] == 0 || t[i + 2] == ' ')) {
            out.silent = true;
            return;
        }
    }
    if (only_spaces) out.tail[0] = 0;
}

}  // namespace mv
