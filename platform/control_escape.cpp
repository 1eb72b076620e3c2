#include "platform/control_escape.h"

namespace mv {
namespace {

// Length of the control character at p (1, 2 for a UTF-8 C1 control), or 0.
size_t control_at(const unsigned char* p, bool utf8, unsigned* code) {
    if (*p < 0x20 || *p == 0x7F) {
        *code = *p;
        return 1;
    }
    if (utf8 && p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F) {
        *code = p[1];
        return 2;
    }
    return 0;
}

}  // namespace

bool has_controls(const char* text, bool utf8) {
    unsigned code;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (control_at(p, utf8, &code)) return true;
    return false;
}

size_t escape_controls(const char* text, char* out, size_t capacity, bool utf8) {
    if (capacity == 0) return 0;
    static const char kHex[] = "0123456789ABCDEF";
    size_t w = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        unsigned code;
        size_t n = control_at(p, utf8, &code);
        if (n) {
            if (w + 4 > capacity - 1) break;
            out[w++] = '<';
            out[w++] = kHex[code >> 4];
            out[w++] = kHex[code & 15];
            out[w++] = '>';
            p += n;
            continue;
        }
        // A whole UTF-8 sequence or nothing of it (bytes of other code pages
        // are taken one at a time).
        size_t len = 1;
        if (utf8 && *p >= 0xC0) {
            len = *p >= 0xF0 ? 4 : *p >= 0xE0 ? 3 : 2;
            for (size_t k = 1; k < len; ++k)
                if ((p[k] & 0xC0) != 0x80) {
                    len = k;
                    break;
                }
        }
        if (w + len > capacity - 1) break;
        for (size_t k = 0; k < len; ++k) out[w++] = static_cast<char>(p[k]);
        p += len;
    }
    out[w] = 0;
    return w;
}

}  // namespace mv
