/*
 * Turns values and names into lines that fit a terminal, working on plain strings without touching
 * the terminal itself. Widths are counted in UTF-8 characters by skipping continuation bytes, and
 * cuts are made at character starts, so that no character is split. wrap_text passes each input
 * line to wrap_line, while progress_line runs the name through printable before it measures and
 * cuts it. closing_line joins grouped counts, size_text and a rounded time. Nothing is kept
 * between calls.
 */
#include "ui/console/terminal_text.h"

#include <cstdio>
#include <cstring>

namespace mv {
namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The last `columns` characters of text, counted from its end (a stray
// continuation byte at the start belongs to no character and is dropped).
std::string tail_columns(const std::string& text, int32_t columns) {
    size_t at = text.size();
    int32_t taken = 0;
    while (at > 0 && taken < columns) {
        --at;
        while (at > 0 && is_continuation(static_cast<unsigned char>(text[at]))) --at;
        ++taken;
    }
    while (at < text.size() && is_continuation(static_cast<unsigned char>(text[at]))) ++at;
    return text.substr(at);
}

std::string grouped(uint64_t value) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
    std::string out;
    size_t n = std::strlen(digits);
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Decimal units, one decimal below 10 of a unit: "512 bytes", "4.1 kB",
// "131 MB". Whole numbers only, so no floating-point formatting is needed.
std::string size_text(uint64_t bytes) {
    if (bytes < 1000) return grouped(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* units[] = {"kB", "MB", "GB", "TB", "PB"};
    // 999,500 rounds to 1000 kB, so the loop moves on to MB and the text is "1.0 MB". The loop
    // stops at PB, the last entry of units.
    uint64_t unit_size = 1000;
    int unit = 0;
    // A value that rounds to 1000 of a unit is shown in the next one.
    while (unit < 4 && (bytes + unit_size / 2) / unit_size >= 1000) {
        unit_size *= 1000;
        ++unit;
    }
    // Rounds to tenths first and picks the format from the result. 4,096 gives (4096 + 50) / 100 =
    // 41, shown as "4.1 kB"; 9,950 gives 100 and takes the whole-number branch as "10 kB".
    uint64_t tenths = (bytes + unit_size / 20) / (unit_size / 10);
    char out[40];
    if (tenths < 100)
        std::snprintf(out, sizeof out, "%u.%u %s", static_cast<unsigned>(tenths / 10), static_cast<unsigned>(tenths % 10),
                      units[unit]);
    else
        std::snprintf(out, sizeof out, "%llu %s", static_cast<unsigned long long>((bytes + unit_size / 2) / unit_size),
                      units[unit]);
    return out;
}

}  // namespace

std::string printable(const std::string& text, bool keep_line_breaks) {
    std::string out = text;
    for (char& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        // One byte becomes one '?', so the length stays, and bytes from 0x80 up pass through to
        // keep UTF-8 intact. A CR is replaced even when line breaks are kept.
        if ((u < 0x20 && !(keep_line_breaks && (c == '\n' || c == '\t'))) || u == 0x7f) c = '?';
    }
    return out;
}

int32_t text_columns(const std::string& text) {
    int32_t n = 0;
    for (unsigned char c : text)
        if (!is_continuation(c)) ++n;
    return n;
}

namespace {

// Byte offset behind the first `columns` characters of text.
size_t offset_of_columns(const std::string& text, int32_t columns) {
    size_t at = 0;
    while (columns > 0 && at < text.size()) {
        ++at;
        while (at < text.size() && is_continuation(static_cast<unsigned char>(text[at]))) ++at;
        --columns;
    }
    return at;
}

void wrap_line(const std::string& line, int32_t room, std::string& out) {
    size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos) {
        out += line;
        return;
    }
    if (line.compare(indent, 2, "* ") == 0 || line.compare(indent, 2, "- ") == 0) indent += 2;
    // A deep indent is dropped so that continuation lines keep at least half the room. With the
    // minimum room of 8 set by wrap_text, fits is then at least 4, and each pass takes some text
    // off rest.
    if (static_cast<int32_t>(indent) > room / 2) indent = 0;
    std::string rest = line;
    bool first = true;
    while (true) {
        std::string lead = first ? "" : std::string(indent, ' ');
        int32_t fits = room - text_columns(lead);
        if (text_columns(rest) <= fits) {
            out += lead + rest;
            return;
        }
        size_t limit = offset_of_columns(rest, fits);
        // The search includes the position limit itself, so a word that ends exactly at the edge
        // stays whole: with room 10, "alpha beta gamma" is cut after "beta".
        size_t space = rest.rfind(' ', limit);
        // Spaces of the line's own indent are no place to break; cutting there would put out an
        // empty line first.
        size_t start_of_text = first ? line.find_first_not_of(' ') : 0;
        size_t cut = (space != std::string::npos && space > start_of_text) ? space : limit;
        std::string head = rest.substr(0, cut);
        while (!head.empty() && head.back() == ' ') head.pop_back();
        out += lead + head + "\n";
        size_t next = rest.find_first_not_of(' ', cut);
        if (next == std::string::npos) return;
        rest = rest.substr(next);
        first = false;
    }
}

}  // namespace

std::string wrap_text(const std::string& text, int32_t width) {
    int32_t room = width - 1;
    if (room < 8) return text;
    std::string out;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        wrap_line(text.substr(at, end - at), room, out);
        if (end == text.size()) break;
        out += '\n';
        at = end + 1;
    }
    return out;
}

bool colour_allowed(bool is_terminal, const char* term, const char* no_color, bool no_color_option) {
    if (!is_terminal || no_color_option) return false;
    if (no_color && *no_color) return false;
    if (!term || !*term || std::strcmp(term, "dumb") == 0) return false;
    return true;
}

std::string progress_line(int32_t percent, const char* name, int32_t width) {
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    char number[8];
    std::snprintf(number, sizeof number, "%3d%%", static_cast<int>(percent));
    int32_t room = width - 1;  // never write into the last column
    if (room < 4) return "";
    // The bar takes up to 40 columns and at least 5; the name what is left.
    const int32_t fixed = 2 + 1 + 4;  // brackets, the space, the percentage
    if (room < fixed + 5) return number;
    std::string label = printable(name ? name : "", false);
    int32_t bar = room - fixed;
    int32_t name_room = 0;
    if (!label.empty()) {
        if (bar > 40) bar = 40;
        // Width 80 leaves room 79, a bar of 40 and 79 - 7 - 40 - 1 = 31 columns for the name.
        // Width 50 leaves 1, so the bar gives 7 and ends at 33, with 8 for the name. At width 13
        // the bar has nothing to give, name_room stays -1 and the name is left out.
        name_room = room - fixed - bar - 1;
        if (name_room < 8) {  // shrink the bar to give the name some room
            int32_t give = 8 - name_room;
            if (bar - give < 5) give = bar - 5;
            bar -= give;
            name_room += give;
        }
    } else if (bar > 40) {
        bar = 40;
    }
    int32_t fill = bar * percent / 100;
    std::string line = "[";
    line.append(static_cast<size_t>(fill), '#');
    line.append(static_cast<size_t>(bar - fill), '.');
    line += "] ";
    line += number;
    if (name_room > 0 && !label.empty()) {
        line += ' ';
        if (text_columns(label) > name_room) {
            if (name_room > 3) line += "..." + tail_columns(label, name_room - 3);
            else line += tail_columns(label, name_room);
        } else {
            line += label;
        }
    }
    return line;
}

std::string closing_line(uint64_t files, uint64_t bytes, const char* destination, uint32_t milliseconds) {
    std::string line = grouped(files) + (files == 1 ? " file, " : " files, ") + size_text(bytes) + " into " +
                       (destination ? destination : "");
    char time[32];
    uint32_t tenths = (milliseconds + 50) / 100;
    // From 9,950 ms on, tenths would round to 10.0, so whole seconds are printed: 9,949 gives "9.9
    // s" and 9,950 gives "10 s".
    if (milliseconds < 9950)
        std::snprintf(time, sizeof time, " in %u.%u s", static_cast<unsigned>(tenths / 10),
                      static_cast<unsigned>(tenths % 10));
    else std::snprintf(time, sizeof time, " in %u s", static_cast<unsigned>((milliseconds + 500) / 1000));
    return line + time;
}

bool expand_home(const char* path, const char* home, char* out, int32_t capacity) {
    if (capacity <= 0) return false;
    auto copy = [&](const char* text) {
        size_t n = std::strlen(text);
        if (n + 1 > static_cast<size_t>(capacity)) return false;
        std::memmove(out, text, n + 1);
        return true;
    };
    if (path[0] == '~' && (path[1] == 0 || path[1] == '/')) {
        if (!home || !*home) return false;
        size_t h = std::strlen(home);
        while (h > 0 && home[h - 1] == '/') --h;  // "/home/x/" + "/y" keeps one separator
        size_t rest = std::strlen(path + 1);
        // A home of "/" has lost its only slash above; "~" must still give "/", while "~/x"
        // becomes "/x" by the code below.
        if (h == 0 && rest == 0) return copy("/");
        if (h + rest + 1 > static_cast<size_t>(capacity)) return false;
        // The rest moves first because out may be the same buffer as path: writing home first
        // would overwrite the part after "~" before it is read. The capacity check comes before
        // both moves, so a failure leaves out unchanged.
        std::memmove(out + h, path + 1, rest + 1);
        std::memmove(out, home, h);
        return true;
    }
    if (out == path) return true;
    return copy(path);
}

}  // namespace mv
