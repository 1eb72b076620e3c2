// Texts of the Windows dialogs: message lookup, bounded copies, path names,
// and the plain-text form of the start and license texts that the edit
// controls show until the HTML view takes over. The HTML reduction is
// deliberately small: tags go, block tags become line breaks, list items get
// a dash, the common entities are decoded and runs of white space collapse
// to one space as a browser would show them.
#include <cstring>

#include "ui/dialog_hook_seam.h"
#include "ui/win32/win32_support.h"

namespace mv::win32ui {
namespace {

constexpr int kMessageBuffers = 8;
constexpr int kMessageCapacity = 256;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares the tag name at `tag` (after '<' and an optional '/') with `name`.
bool tag_is(const char* tag, const char* name) {
    size_t i = 0;
    for (; name[i]; ++i)
        if (lower(tag[i]) != name[i]) return false;
    char next = tag[i];
    return next == '>' || next == '/' || is_space(next) || next == 0;
}

struct PlainWriter {
    char* out;
    size_t length = 0;
    bool pending_space = false;

    bool at_line_start() const { return length == 0 || out[length - 1] == '\n'; }
    void put(char c) {
        if (pending_space && !at_line_start()) out[length++] = ' ';
        pending_space = false;
        out[length++] = c;
    }
    void line_break() {
        pending_space = false;
        out[length++] = '\r';
        out[length++] = '\n';
    }
    void end_line() {
        if (!at_line_start()) line_break();
    }
};

// Decodes the entity at `text` ('&' ...) into one character; returns the
// number of bytes used, or 0 when it is no known entity.
int decode_entity(const char* text, char* decoded) {
    static const struct {
        const char* name;
        char value;
    } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&nbsp;", ' '}, {"&apos;", '\''}};
    for (const auto& entity : kEntities) {
        size_t n = std::strlen(entity.name);
        if (std::strncmp(text, entity.name, n) == 0) {
            *decoded = entity.value;
            return static_cast<int>(n);
        }
    }
    if (text[1] == '#') {
        int value = 0, i = 2;
        while (text[i] >= '0' && text[i] <= '9' && i < 6) value = value * 10 + (text[i++] - '0');
        if (i > 2 && text[i] == ';' && value > 0 && value < 256) {
            *decoded = static_cast<char>(value);
            return i + 1;
        }
    }
    return 0;
}

}  // namespace

const char* message(uint32_t id) {
    if (g_message_text_source) return g_message_text_source(id);
    static char buffers[kMessageBuffers][kMessageCapacity];
    static int cursor = 0;
    cursor = (cursor + 1) % kMessageBuffers;
    char* text = buffers[cursor];
    if (LoadStringA(module_instance(), id, text, kMessageCapacity) <= 0) text[0] = 0;
    return text;
}

void copy_text(char* out, int capacity, const char* text) {
    if (capacity <= 0) return;
    size_t n = text ? std::strlen(text) : 0;
    if (n > static_cast<size_t>(capacity - 1)) n = static_cast<size_t>(capacity - 1);
    if (n) std::memcpy(out, text, n);
    out[n] = 0;
}

const char* name_part(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; p = CharNextA(p))
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    return name;
}

char* html_to_plain_text(const char* html) {
    if (!html) html = "";
    size_t n = std::strlen(html);
    // No input byte yields more than two output bytes (a character with the
    // space pending before it; a tag of three or more bytes at most "\r\n-").
    PlainWriter w{new char[2 * n + 3]};
    const char* skip_until = nullptr;  // contents of script/style/title are not text
    for (const char* p = html; *p;) {
        if (*p == '<') {
            const char* end = std::strchr(p, '>');
            if (!end) break;
            bool closing = p[1] == '/';
            const char* tag = p + (closing ? 2 : 1);
            if (skip_until) {
                if (closing && tag_is(tag, skip_until)) skip_until = nullptr;
            } else if (!closing && (tag_is(tag, "script") || tag_is(tag, "style") || tag_is(tag, "title"))) {
                skip_until = tag_is(tag, "script") ? "script" : tag_is(tag, "style") ? "style" : "title";
            } else if (tag_is(tag, "br")) {
                w.line_break();
            } else if (tag_is(tag, "li")) {
                w.end_line();
                if (!closing) {
                    w.put('-');
                    w.pending_space = true;
                }
            } else if (tag_is(tag, "p") || tag_is(tag, "div") || tag_is(tag, "ul") || tag_is(tag, "ol") ||
                       tag_is(tag, "tr") || tag_is(tag, "table") || (lower(tag[0]) == 'h' && tag[1] >= '1' && tag[1] <= '6')) {
                w.end_line();
            }
            p = end + 1;
            continue;
        }
        if (skip_until) {
            ++p;
            continue;
        }
        if (is_space(*p)) {
            w.pending_space = true;
            ++p;
            continue;
        }
        char decoded;
        int used = *p == '&' ? decode_entity(p, &decoded) : 0;
        if (used) {
            w.put(decoded);
            p += used;
        } else {
            w.put(*p++);
        }
    }
    w.out[w.length] = 0;
    return w.out;
}

}  // namespace mv::win32ui
