// Narrow password to UTF-16 units for the key derivation (see the header).
#include "crypt/password_units.h"

#include <cstdint>

namespace mv {
namespace {

PasswordToUnits g_converter = utf8_password_units;

}  // namespace

size_t utf8_password_units(const char* narrow, char16_t* units, size_t capacity) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(narrow);
    size_t n = 0;
    while (*p != 0) {
        const uint32_t b = *p;
        uint32_t code;
        int more;
        if (b < 0x80) {
            code = b;
            more = 0;
        } else if ((b & 0xE0) == 0xC0) {
            code = b & 0x1F;
            more = 1;
        } else if ((b & 0xF0) == 0xE0) {
            code = b & 0x0F;
            more = 2;
        } else if ((b & 0xF8) == 0xF0) {
            code = b & 0x07;
            more = 3;
        } else {
            break;
        }
        bool complete = true;
        for (int k = 1; k <= more; ++k) {
            if ((p[k] & 0xC0) != 0x80) {  // also stops at the terminator
                complete = false;
                break;
            }
            code = (code << 6) | (p[k] & 0x3Fu);
        }
        if (!complete) break;
        if (n == capacity) break;
        if (code <= 0xFFFF) {
            units[n++] = static_cast<char16_t>(code);
        } else {
            if (code > 0x10FFFF) break;
            // The limit counts units, so a pair that straddles it keeps its
            // first half, as any other conversion cut to that many units would.
            units[n++] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            if (n == capacity) break;
            units[n++] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        }
        p += 1 + more;
    }
    return n;
}

void set_password_converter(PasswordToUnits converter) {
    g_converter = converter != nullptr ? converter : utf8_password_units;
}

PasswordToUnits password_converter() { return g_converter; }

}  // namespace mv
