#include "control/installer_switches.h"

#include <cstring>

namespace mv {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The length of `name` when `text` starts with it (any case), else 0.
size_t starts_with(const char* text, const char* name) {
    size_t n = 0;
    for (; name[n]; ++n)
        if (lower(text[n]) != name[n]) return 0;
    return n;
}

// Copies a value of `length` bytes without its surrounding quotes.
void copy_value(const char* value, size_t length, char* out, size_t capacity) {
    if (length >= 2 && value[0] == '"' && value[length - 1] == '"') {
        ++value;
        length -= 2;
    }
    if (length > capacity - 1) length = capacity - 1;
    std::memcpy(out, value, length);
    out[length] = 0;
}

// The end of a value starting at p: its closing quote, or the next space.
const char* value_end(const char* p) {
    if (*p == '"') {
        const char* close = std::strchr(p + 1, '"');
        return close ? close + 1 : p + std::strlen(p);
    }
    while (*p && *p != ' ') ++p;
    return p;
}

}  // namespace

void take_installer_switches(char* tail, InstallerSwitches& out) {
    out.destination[0] = 0;
    out.log_file[0] = 0;
    out.overwrite = 0;
    out.relaunched = false;
    bool quoted = false;
    for (size_t i = 0; tail[i];) {
        char c = tail[i];
        // A switch in quotes as a whole ("/D=C:\My Apps", as programs
        // that start the installer quote an argument with spaces).
        bool whole_quoted = !quoted && c == '"' && tail[i + 1] == '/' && (i == 0 || tail[i - 1] == ' ');
        if (c == '"' && !whole_quoted) quoted = !quoted;
        bool starts = whole_quoted || (!quoted && c == '/' && (i == 0 || tail[i - 1] == ' '));
        if (!starts) {
            ++i;
            continue;
        }
        char* at = tail + i;
        const char* closing = nullptr;
        if (whole_quoted) {
            closing = std::strchr(at + 1, '"');
            if (!closing) {
                ++i;
                quoted = true;
                continue;
            }
            // Read the switch without its quotes: the closing one ends it.
            *const_cast<char*>(closing) = 0;
            ++at;
        }
        const char* end = nullptr;
        if (size_t n = starts_with(at, "/d=")) {
            // The rest of the line, trailing spaces left out.
            size_t length = std::strlen(at + n);
            while (length > 0 && at[n + length - 1] == ' ') --length;
            copy_value(at + n, length, out.destination, sizeof out.destination);
            end = at + std::strlen(at);
        } else if (size_t n = starts_with(at, "/log=")) {
            end = whole_quoted ? at + std::strlen(at) : value_end(at + n);
            copy_value(at + n, static_cast<size_t>(end - at - n), out.log_file, sizeof out.log_file);
        } else if (size_t n = starts_with(at, "/relaunched");
                   n && (at[n] == 0 || at[n] == ' ')) {
            out.relaunched = true;
            end = at + n;
        } else if (size_t n = starts_with(at, "/overwrite=")) {
            end = value_end(at + n);
            size_t length = static_cast<size_t>(end - at - n);
            if (length == 3 && starts_with(at + n, "all")) out.overwrite = 1;
            else if (length == 4 && starts_with(at + n, "skip")) out.overwrite = 2;
            else end = nullptr;  // not ours: passed on as it is
        }
        if (whole_quoted) {
            *const_cast<char*>(closing) = '"';
            // Taken: the switch ends with its closing quote.
            if (end) end = closing + 1;
        }
        if (!end) {
            i = whole_quoted ? static_cast<size_t>(closing - tail) + 1 : i + 1;
            continue;
        }
        // Cut it out, with the space that led to it.
        size_t from = i > 0 ? i - 1 : 0;
        std::memmove(tail + from, end, std::strlen(end) + 1);
        i = from;
    }
}

}  // namespace mv
