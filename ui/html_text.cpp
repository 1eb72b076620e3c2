/*
 * Converts plain text to HTML and back, and assembles whole documents in buffers the caller
 * supplies. looks_like_html, which searches for a closing tag, decides the path: build_document
 * and plain_text_view pass only text without one through text_to_html. html_length must count
 * exactly what text_to_html writes, as it is the check that the result fits. html_to_text strips
 * the markup again and treats line breaks and entities differently when the text looks like HTML.
 */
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

size_t crlf_pairs(const char* p) {
    size_t pairs = 0;
    while (is_crlf(p + 2 * pairs)) ++pairs;
    return pairs;
}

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
            size_t pairs = crlf_pairs(p);
            // Mirrors text_to_html: n pairs of CR LF give n - 1 <br> tags, and a single pair stays
            // as it is. Two pairs, 4 bytes, become one tag of 4 bytes, so the output is not
            // shorter than the input, as the conversion in place needs.
            n += pairs >= 2 ? (pairs - 1) * (sizeof kLineBreakTag - 1) : 2;
            p += 2 * pairs;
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
            size_t pairs = crlf_pairs(p);
            if (pairs >= 2) {
                for (size_t k = 1; k < pairs; ++k) put(kLineBreakTag, sizeof kLineBreakTag - 1);
            } else {
                put("\r\n", 2);
            }
            p += 2 * pairs;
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

// The output never outgrows the input: </p> gives 4 bytes for 4, <br> gives 2 for 4, and other
// characters at most one for one, so out needs strlen(text) + 1 bytes. The HTML test runs once on
// the whole text, so a closing tag near the end also affects the line breaks before it.
size_t html_to_text(const char* text, char* out) {
    if (!text) text = "";
    const bool html = looks_like_html(text);
    size_t n = 0;
    auto ends_in_space = [&] { return n > 0 && out[n - 1] == ' '; };
    auto put = [&](const char* s) {
        while (*s) out[n++] = *s++;
    };
    const char* p = text;
    while (*p) {
        if (*p == '<') {
            if (starts_with_nocase(p, "</p>")) put("\r\n\r\n");
            else if (starts_with_nocase(p, "<br>")) put("\r\n");
            if (starts_with_nocase(p, "<style>")) {
                const char* end = find_nocase(p, "</style>");
                p = end ? end + std::strlen("</style>") : p + std::strlen(p);
                continue;
            }
            const char* end = std::strchr(p, '>');
            p = end ? end + 1 : p + std::strlen(p);
            continue;
        }
        if (html && (*p == '\r' || *p == '\n')) {
            // A line break in HTML is only white space: it becomes one space, and none after a
            // space, so CR LF gives a single one.
            if (!ends_in_space()) out[n++] = ' ';
            ++p;
            continue;
        }
        if (html && *p == '&') {
            const char* semicolon = nullptr;
            for (size_t k = 1; k <= kEntityReach && p[k]; ++k)
                if (p[k] == ';') {
                    semicolon = p + k;
                    break;
                }
            if (semicolon) {
                // Entities are dropped, not decoded: "a&nbsp;b" becomes "ab" in HTML text.
                p = semicolon + 1;
                continue;
            }
        }
        if (*p == ' ' && ends_in_space()) {
            ++p;
            continue;
        }
        out[n++] = *p++;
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

std::string html_to_text(const std::string& text) {
    std::vector<char> out(text.size() + 1);
    size_t n = html_to_text(text.c_str(), out.data());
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
