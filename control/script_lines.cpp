#include "control/script_lines.h"

#include <cstring>

namespace mv {

// An empty line still returns true; false means the end of the text. Characters beyond the buffer
// are dropped, but the whole line is consumed.
bool read_script_line(ScriptReader& r, char* out) {
    if (!r.text || r.position >= r.length) {
        out[0] = 0;
        return false;
    }
    size_t n = 0;
    size_t i = r.position;
    while (i < r.length && r.text[i] != '\r' && r.text[i] != '\n') {
        // A NUL byte ends the text as a whole (the comment is a C string).
        if (r.text[i] == 0) {
            // Shortening the text makes the next call report the end, while the part before the
            // NUL is still returned as a line.
            r.length = i;
            break;
        }
        if (n < kScriptLineSize - 1) out[n++] = r.text[i];
        ++i;
    }
    out[n] = 0;
    if (i < r.length && r.text[i] == '\r') {
        ++i;
        // "\r\n" counts as one break, so it yields no empty line in between.
        if (i < r.length && r.text[i] == '\n') ++i;
    } else if (i < r.length && r.text[i] == '\n') {
        ++i;
    }
    r.position = i;
    return true;
}

void expand_variables(const char* in, char* out, size_t capacity, VariableLookup lookup, void* context) {
    if (capacity == 0) return;
    size_t n = 0;
    auto put = [&](const char* s, size_t len) {
        // One byte stays reserved for the terminator; n never exceeds capacity - 1, so this cannot
        // wrap.
        size_t room = capacity - 1 - n;
        if (len > room) len = room;
        std::memcpy(out + n, s, len);
        n += len;
    };
    const char* p = in;
    while (*p && n < capacity - 1) {
        if (*p != '%') {
            const char* q = p;
            while (*q && *q != '%') ++q;
            put(p, static_cast<size_t>(q - p));
            p = q;
            continue;
        }
        const char* close = std::strchr(p + 1, '%');
        if (!close) {
            put(p, std::strlen(p));
            break;
        }
        size_t name_length = static_cast<size_t>(close - p - 1);
        char name[kScriptLineSize];
        char value[kScriptLineSize];
        bool found = false;
        if (name_length > 0 && name_length < sizeof name) {
            std::memcpy(name, p + 1, name_length);
            name[name_length] = 0;
            found = lookup && lookup(name, value, sizeof value, context);
        }
        if (found) {
            put(value, std::strlen(value));
            p = close + 1;
        } else {
            // Not a set variable: the '%' and the name stay, and the closing
            // '%' may open the next reference.
            put(p, name_length + 1);
            // With only B set, "%A%B%" keeps "%A" and then replaces "%B%".
            p = close;
        }
    }
    out[n] = 0;
}

// Returns the start of the next field, or null after the last. Null input gives an empty field,
// which lets the caller fill all its fields in one plain loop.
const char* split_field(const char* input, char* out) {
    out[0] = 0;
    if (!input || !*input) return nullptr;
    size_t n = 0;
    auto put = [&](char c) {
        if (n < kScriptLineSize - 1) out[n++] = c;
    };
    bool quoted = false;
    const char* p = input;
    while (*p) {
        char c = *p;
        if (c == '"' && p[1] == '"') {
            // A field that is just "" is empty, while a doubled quote elsewhere is one literal
            // quote: a""b gives a"b.
            bool empty_quoted_field = !quoted && p == input && (p[2] == ',' || p[2] == 0);
            if (!empty_quoted_field) {
                put('"');
                p += 2;
                continue;
            }
        }
        if (c == '"') {
            if (quoted) {
                quoted = false;
            } else if (std::strchr(p + 1, '"')) {
                quoted = true;
            } else {
                // A quote with no partner further on is ordinary text, so 5" stays as written.
                put('"');
            }
            ++p;
            continue;
        }
        if (c == ',' && !quoted) {
            ++p;
            while (*p == ' ' || *p == '\t') ++p;
            out[n] = 0;
            return p;
        }
        put(c);
        ++p;
    }
    out[n] = 0;
    return nullptr;
}

bool read_script_command(ScriptReader& reader, ScriptCommand& out, VariableLookup lookup, void* context) {
    if (!read_script_line(reader, out.keyword)) return false;
    char* equals = std::strchr(out.keyword, '=');
    out.had_equals = equals != nullptr;
    out.value[0] = 0;
    if (equals) {
        *equals = 0;
        expand_variables(equals + 1, out.value, sizeof out.value, lookup, context);
    }
    // The fields are cut from the text as written and then expanded one by
    // one: a value holding '"' or ',' stays inside its field.
    const char* rest = equals ? equals + 1 : "";
    char raw[kScriptLineSize];
    for (int i = 0; i < kScriptFields; ++i) {
        rest = split_field(rest, raw);
        expand_variables(raw, out.field[i], sizeof out.field[i], lookup, context);
    }
    return true;
}

size_t read_script_block(const ScriptReader& reader, char* out) {
    // Works on a copy, so the caller's position stays at the start of the block.
    ScriptReader r = reader;
    char line[kScriptLineSize];
    size_t n = 0;
    bool collecting = false;
    out[0] = 0;
    while (read_script_line(r, line)) {
        if (line[0] == '}') break;
        // Opening braces are skipped only before the first content line; later ones are text.
        if (line[0] == '{' && !collecting) continue;
        collecting = true;
        size_t len = std::strlen(line);
        while (len > 0 && line[len - 1] == ' ') --len;
        // The 2 is for the line break and the 1 for the terminator.
        if (n + len + 2 > kScriptBlockSize - 1) break;  // keeps whole lines only
        std::memcpy(out + n, line, len);
        n += len;
        out[n++] = '\r';
        out[n++] = '\n';
    }
    out[n] = 0;
    return n;
}

}  // namespace mv
