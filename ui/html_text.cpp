#include "ui/html_text.h"

#include <cstring>
#include <vector>

namespace mv {
namespace {

// Its own </style> makes converted text pass looks_like_html, so html_to_text then treats that
// text as HTML and drops the whole block.
constexpr char kDefaultStyle[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";
constexpr char kSpaceEntity[] = "&nbsp;";
constexpr char kLineBreakTag[] = "<br>";
constexpr char kHtmlTag[] = "<html>";
constexpr char kHtmlEndTag[] = "</html>";
constexpr char kUtf8Head[] = "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";
constexpr char kCharsetUtf8[] = "charset=utf-8";
constexpr uint32_t kPlatform9x = 1;
constexpr uint32_t kFirstUtf8Build9x = 1998;
// An entity ends at a ';' at most this many characters after its '&'.
constexpr size_t kEntityReach = 19;
// A closing tag's '>' counts at most this many characters after its '<'.
constexpr size_t kClosingTagReach = 19;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` starts with the lower-case `word`, letter case ignored.
bool starts_with_nocase(const char* text, const char* word) {
    for (; *word; ++text, ++word)
        if (lower(*text) != *word) return false;  // also stops at the text's end
    return true;
}

const char* find_nocase(const char* text, const char* word) {
    for (; *text; ++text)
        if (starts_with_nocase(text, word)) return text;
    return nullptr;
}

bool is_crlf(const char* p) { return p[0] == '\r' && p[1] == '\n'; }

}  // namespace

bool looks_like_html(const char* text) {
    if (!text) return false;
    for (const char* p = text; *p; ++p) {
        if (p[0] != '<' || p[1] != '/') continue;
        for (size_t k = 2; k <= kClosingTagReach && p[k]; ++k)
            if (p[k] == '>') return true;
    }
    return false;
}

size_t html_length(const char* text) {
    size_t n = sizeof kDefaultStyle - 1;
    for (const char* p = text; *p;) {
        if (is_crlf(p)) {
            n += sizeof kLineBreakTag - 1;
            p += 2;
            continue;
        }
        n += *p == ' ' && p > text && p[-1] == ' ' ? sizeof kSpaceEntity - 1 : 1;
        ++p;
    }
    return n;
}

bool text_to_html(char* buffer, size_t capacity) {
    size_t length = std::strlen(buffer);
    if (capacity < html_length(buffer) + 1) return false;
    // The input moves to the end of the buffer and the output is written
    // from the start. Every piece of input (a character, a run of CR LF
    // pairs) gives at least as many output bytes as it has, so the output
    // never overtakes the unread input when the whole result fits; what was
    // read may be overwritten, so the previous character is kept aside.
    char* input = buffer + capacity - length - 1;
    std::memmove(input, buffer, length + 1);
    char* out = buffer;
    auto put = [&out](const char* s, size_t n) {
        std::memmove(out, s, n);
        out += n;
    };
    put(kDefaultStyle, sizeof kDefaultStyle - 1);
    char previous = 0;
    for (const char* p = input; *p;) {
        if (is_crlf(p)) {
            // Every line break of a plain text stays one (numbered clauses
            // of a license keep their lines).
            put(kLineBreakTag, sizeof kLineBreakTag - 1);
            p += 2;
            previous = '\n';
            continue;
        }
        char c = *p++;
        if (c == ' ' && previous == ' ') put(kSpaceEntity, sizeof kSpaceEntity - 1);
        else *out++ = c;
        previous = c;
    }
    // The rest of the buffer, where the input was, becomes zero: the
    // document buffer goes to the browser whole.
    std::memset(out, 0, static_cast<size_t>(buffer + capacity - out));
    return true;
}

namespace {

// Named character references a start text is likely to hold, by code point.
struct NamedReference {
    const char* name;
    uint32_t code;
};
constexpr NamedReference kNamedReferences[] = {
    {"amp", '&'},     {"lt", '<'},         {"gt", '>'},        {"quot", '"'},      {"apos", '\''},
    {"nbsp", 0xA0},   {"copy", 0xA9},      {"reg", 0xAE},      {"trade", 0x2122},  {"mdash", 0x2014},
    {"ndash", 0x2013}, {"hellip", 0x2026}, {"laquo", 0xAB},    {"raquo", 0xBB},    {"ldquo", 0x201C},
    {"rdquo", 0x201D}, {"lsquo", 0x2018},  {"rsquo", 0x2019},  {"bull", 0x2022},   {"middot", 0xB7},
    {"euro", 0x20AC}, {"pound", 0xA3},     {"yen", 0xA5},      {"cent", 0xA2},     {"sect", 0xA7},
    {"para", 0xB6},   {"deg", 0xB0},       {"plusmn", 0xB1},   {"times", 0xD7},    {"divide", 0xF7},
    {"frac12", 0xBD}, {"frac14", 0xBC},    {"frac34", 0xBE},   {"sup2", 0xB2},     {"sup3", 0xB3},
    {"micro", 0xB5},  {"iexcl", 0xA1},     {"iquest", 0xBF},   {"auml", 0xE4},     {"ouml", 0xF6},
    {"uuml", 0xFC},   {"Auml", 0xC4},      {"Ouml", 0xD6},     {"Uuml", 0xDC},     {"szlig", 0xDF},
    {"aacute", 0xE1}, {"eacute", 0xE9},    {"iacute", 0xED},   {"oacute", 0xF3},   {"uacute", 0xFA},
    {"agrave", 0xE0}, {"egrave", 0xE8},    {"acirc", 0xE2},    {"ecirc", 0xEA},    {"ccedil", 0xE7},
    {"ntilde", 0xF1}, {"aring", 0xE5},     {"aelig", 0xE6},    {"oslash", 0xF8},   {"Eacute", 0xC9},
};

// ASCII for the characters a code page may lack.
struct AsciiForm {
    uint32_t code;
    const char* text;
};
constexpr AsciiForm kAsciiForms[] = {
    {0xA0, " "},     {0xA9, "(c)"},  {0xAE, "(R)"},  {0x2122, "(TM)"}, {0x2014, "-"},  {0x2013, "-"},
    {0x2026, "..."}, {0xAB, "\""},   {0xBB, "\""},   {0x201C, "\""},   {0x201D, "\""}, {0x2018, "'"},
    {0x2019, "'"},   {0x2022, "*"},  {0xB7, "."},    {0x20AC, "EUR"},  {0xD7, "x"},
};

// The code point of the reference at p ('&'), and its length; 0 when it is
// none this text knows (it is then shown as written).
uint32_t character_reference(const char* p, size_t* length) {
    const char* semicolon = nullptr;
    for (size_t k = 1; k <= kEntityReach && p[k]; ++k)
        if (p[k] == ';') {
            semicolon = p + k;
            break;
        }
    if (!semicolon) return 0;
    *length = static_cast<size_t>(semicolon - p) + 1;
    const char* name = p + 1;
    size_t name_length = static_cast<size_t>(semicolon - name);
    if (name[0] == '#') {
        bool hex = name[1] == 'x' || name[1] == 'X';
        uint32_t code = 0;
        size_t digits = 0;
        for (const char* d = name + (hex ? 2 : 1); d < semicolon; ++d, ++digits) {
            int v = *d >= '0' && *d <= '9' ? *d - '0'
                    : hex && lower(*d) >= 'a' && lower(*d) <= 'f' ? lower(*d) - 'a' + 10
                                                                   : -1;
            if (v < 0 || code > 0x10FFFF) return 0;
            code = code * (hex ? 16 : 10) + static_cast<uint32_t>(v);
        }
        return digits > 0 && code > 0 && code <= 0x10FFFF ? code : 0;
    }
    for (const NamedReference& r : kNamedReferences)
        if (std::strlen(r.name) == name_length && std::memcmp(r.name, name, name_length) == 0) return r.code;
    return 0;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The value of attribute `name` (lower case) in the tag from `tag` ('<') to
// `end` ('>'); false when the tag has none.
bool attribute(const char* tag, const char* end, const char* name, const char** value, size_t* length) {
    size_t n = std::strlen(name);
    for (const char* p = tag + 1; p + n < end; ++p) {
        if (!is_space(p[-1]) || !starts_with_nocase(p, name)) continue;
        const char* q = p + n;
        while (q < end && is_space(*q)) ++q;
        if (q >= end || *q != '=') continue;
        ++q;
        while (q < end && is_space(*q)) ++q;
        const char* v = q;
        if (q < end && (*q == '"' || *q == '\'')) {
            char quote = *q++;
            v = q;
            while (q < end && *q != quote) ++q;
        } else {
            while (q < end && !is_space(*q)) ++q;
        }
        *value = v;
        *length = static_cast<size_t>(q - v);
        return true;
    }
    return false;
}

// Tags that begin a line of their own, and those after which a blank line
// follows (closing them, or opening them for a heading).
bool tag_is(const char* name, size_t length, const char* const* names) {
    for (; *names; ++names)
        if (std::strlen(*names) == length && starts_with_nocase(name, *names)) return true;
    return false;
}
constexpr const char* kLineTags[] = {"div", "tr", "table", "blockquote", "pre", "hr", "center", "dt", "dd",
                                     "address", nullptr};
constexpr const char* kBlockTags[] = {"p", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "dl", "table",
                                      "blockquote", "pre", nullptr};
constexpr const char* kHiddenTags[] = {"style", "script", "title", nullptr};

}  // namespace

size_t html_to_text(const char* text, char* out, CodePointWriter write_code) {
    if (!text) text = "";
    const bool html = looks_like_html(text);
    size_t n = 0;
    const char* p = text;
    // Every piece of output fits in what the input had up to that point, so
    // the result is never longer than the text.
    auto fits = [&](size_t k) { return n + k <= static_cast<size_t>(p - text); };
    auto at_line_start = [&] { return n == 0 || out[n - 1] == '\n'; };
    auto trim_spaces = [&] {
        while (n > 0 && out[n - 1] == ' ') --n;
    };
    auto put = [&](const char* s) {
        size_t k = std::strlen(s);
        if (!fits(k)) return false;
        std::memcpy(out + n, s, k);
        n += k;
        return true;
    };
    auto ends_blank = [&] { return n >= 4 && std::memcmp(out + n - 4, "\r\n\r\n", 4) == 0; };
    // Breaks never make more than one blank line in a row.
    auto line_break = [&] {
        trim_spaces();
        if (!ends_blank()) put("\r\n");
    };
    auto end_line = [&] {
        trim_spaces();
        if (!at_line_start()) put("\r\n");
    };
    auto blank_line = [&] {
        end_line();
        if (n >= 2 && !ends_blank()) put("\r\n");
    };
    auto put_code = [&](uint32_t code) {
        if (code == 0xA0) code = ' ';
        if (code < 0x80) {
            if (fits(1)) out[n++] = static_cast<char>(code);
            return;
        }
        char encoded[8];
        size_t k = write_code ? write_code(code, encoded) : 0;
        if (k > 0 && fits(k)) {
            std::memcpy(out + n, encoded, k);
            n += k;
            return;
        }
        for (const AsciiForm& a : kAsciiForms)
            if (a.code == code) {
                put(a.text);
                return;
            }
        put("?");
    };
    // The link being written: its target and where its text began.
    const char* link = nullptr;
    size_t link_length = 0, link_text = 0;
    while (*p) {
        if (*p == '<' && p[1] == '!' && p[2] == '-' && p[3] == '-') {
            const char* close = std::strstr(p + 4, "-->");
            p = close ? close + 3 : p + std::strlen(p);
            continue;
        }
        if (*p == '<' && (is_name_char(p[1]) || p[1] == '/' || p[1] == '!' || p[1] == '?')) {
            const char* tag = p;
            const char* end = std::strchr(p, '>');
            p = end ? end + 1 : p + std::strlen(p);
            if (!end) break;
            bool closing = tag[1] == '/';
            const char* name = tag + (closing ? 2 : 1);
            size_t length = 0;
            while (is_name_char(name[length])) ++length;
            if (!closing && tag_is(name, length, kHiddenTags)) {
                // Its content is not text: up to its closing tag.
                char closer[16] = "</";
                std::memcpy(closer + 2, name, length);
                closer[2 + length] = 0;
                for (size_t i = 2; closer[i]; ++i) closer[i] = lower(closer[i]);
                const char* close = find_nocase(p, closer);
                if (!close) break;
                const char* after = std::strchr(close, '>');
                p = after ? after + 1 : close + std::strlen(close);
                continue;
            }
            if (length == 2 && starts_with_nocase(name, "br")) {
                line_break();
            } else if (length == 2 && starts_with_nocase(name, "li") && !closing) {
                end_line();
                put("* ");
            } else if (length == 2 && starts_with_nocase(name, "li")) {
                end_line();
            } else if (length == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6' && !closing) {
                blank_line();
            } else if (tag_is(name, length, kBlockTags)) {
                if (closing) blank_line();
                else end_line();
            } else if (tag_is(name, length, kLineTags)) {
                end_line();
            } else if (length == 1 && lower(name[0]) == 'a') {
                const char* target = nullptr;
                size_t target_length = 0;
                if (!closing && attribute(tag, end, "href", &target, &target_length) && target_length > 0 &&
                    target[0] != '#') {
                    link = target;
                    link_length = target_length;
                    link_text = n;
                } else if (closing && link) {
                    // The target after the text, unless the text is the target.
                    bool same = n - link_text == link_length && std::memcmp(out + link_text, link, link_length) == 0;
                    if (!same && fits(link_length + 3)) {
                        trim_spaces();
                        put(" (");
                        std::memcpy(out + n, link, link_length);
                        n += link_length;
                        put(")");
                    }
                    link = nullptr;
                }
            } else if (length == 3 && starts_with_nocase(name, "img") && !closing) {
                const char* alt = nullptr;
                size_t alt_length = 0;
                if (attribute(tag, end, "alt", &alt, &alt_length) && alt_length > 0 && fits(alt_length + 2)) {
                    put("[");
                    std::memcpy(out + n, alt, alt_length);
                    n += alt_length;
                    put("]");
                }
            }
            continue;
        }
        if (html && is_space(*p)) {
            // A run of white space is one space, and none at a line's start.
            while (is_space(*p)) ++p;
            if (!at_line_start() && out[n - 1] != ' ') out[n++] = ' ';
            continue;
        }
        if (html && *p == '&') {
            size_t length = 0;
            uint32_t code = character_reference(p, &length);
            if (code) {
                p += length;
                put_code(code);
                continue;
            }
        }
        if (!html && *p == ' ' && n > 0 && out[n - 1] == ' ') {
            ++p;
            continue;
        }
        out[n++] = *p++;
    }
    if (html) {
        // The page ends with its last text, not with the breaks after it.
        while (n > 0 && (out[n - 1] == ' ' || out[n - 1] == '\r' || out[n - 1] == '\n')) --n;
    }
    out[n] = 0;
    return n;
}

bool build_document(const char* text, bool utf8_head, char* buffer, size_t capacity) {
    if (!text) text = "";
    const char* head = utf8_head ? kUtf8Head : "";
    const char* body = text;
    while (*body == ' ') ++body;
    // A leading <html> of the text, after spaces, is skipped and written again, so that head lands
    // right behind it. Such a text has to bring its own </html>, as tail is empty then.
    bool own_tag = starts_with_nocase(body, kHtmlTag);
    if (own_tag) body += sizeof kHtmlTag - 1;
    else body = text;
    const char* tail = own_tag ? "" : kHtmlEndTag;
    size_t length = std::strlen(kHtmlTag) + std::strlen(head) + std::strlen(body) + std::strlen(tail);
    if (length + 1 > capacity) return false;
    std::memset(buffer, 0, capacity);
    char* out = buffer;
    for (const char* piece : {static_cast<const char*>(kHtmlTag), head, body, tail}) {
        size_t n = std::strlen(piece);
        std::memcpy(out, piece, n);
        out += n;
    }
    // Tests text and not buffer, which may already hold the </html> added here and would then pass
    // as HTML.
    if (!looks_like_html(text)) return text_to_html(buffer, capacity);
    return true;
}

bool document_in_utf8(uint32_t platform_id, uint32_t build_number) {
    // Only the low 16 bits of the build count: 0x040A07CE on platform 1 is compared as 0x07CE =
    // 1998 and gives true.
    return !(platform_id == kPlatform9x && (build_number & 0xFFFF) < kFirstUtf8Build9x);
}

void spoil_utf8_declaration(char* document) {
    // Overwrites the first letter after "charset=", so "utf-8" becomes "_tf-8" and the length
    // stays. Only the first match in small letters is changed.
    if (char* charset = std::strstr(document, kCharsetUtf8)) charset[sizeof "charset=" - 1] = '_';
}

size_t write_utf8(uint32_t code, char* out) {
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code >= 0xD800 && code < 0xE000) return 0;
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (code >> 12));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (code >> 18));
    out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

std::string html_to_text(const std::string& text) {
    std::vector<char> out(text.size() + 1);
    size_t n = html_to_text(text.c_str(), out.data(), write_utf8);
    std::string lines;
    for (size_t i = 0; i < n; ++i)
        if (!(out[i] == '\r' && i + 1 < n && out[i + 1] == '\n')) lines += out[i];
    return lines;
}

std::string plain_text_view(const char* text) {
    if (!text) text = "";
    size_t length = std::strlen(text);
    std::vector<char> buffer(html_buffer_size(length));
    std::memcpy(buffer.data(), text, length + 1);
    if (!looks_like_html(text)) text_to_html(buffer.data(), buffer.size());
    // Plain text has gone through the HTML form by now, which shapes the result: two CR LF pairs
    // became one <br> and return as one pair, a single pair ends as a space, and repeated spaces
    // shrink to one because their entities are dropped.
    std::vector<char> plain(std::strlen(buffer.data()) + 1);
    size_t n = html_to_text(buffer.data(), plain.data());
    return std::string(plain.data(), n);
}

}  // namespace mv
