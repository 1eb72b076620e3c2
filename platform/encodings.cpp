// Text form conversions (see encodings.h). The UTF-8 decoder follows the
// archive's rules exactly: it reads lead and continuation bytes by their bit
// patterns, never looks past a byte that ends a sequence early, and stops
// rather than guessing when a sequence is broken.
#include "platform/encodings.h"

#include "platform/os_text.h"

namespace mv {
namespace {
char g_shown[1024];  // the display buffer: one name at a time
}  // namespace

bool oem_to_ansi(const char* src, char* dst, size_t capacity) {
    return os::oem_to_ansi(src, dst, capacity);
}

bool ansi_to_oem(const char* src, char* dst, size_t capacity) {
    return os::ansi_to_oem(src, dst, capacity);
}

const char* oem_to_ansi_shown(const char* oem) {
    os::oem_to_ansi(oem, g_shown, sizeof(g_shown));
    return g_shown;
}

bool ansi_to_wide(const char* src, char16_t* dst, size_t capacity) {
    return os::ansi_to_wide(src, dst, capacity);
}

bool wide_to_ansi(const char16_t* src, char* dst, size_t capacity) {
    return os::wide_to_ansi(src, dst, capacity);
}

void utf8_to_wide(const char* src, char16_t* dst, size_t capacity) {
    if (capacity == 0) return;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(src);
    size_t room = capacity - 1;
    size_t n = 0;
    while (*p != 0) {
        uint32_t b = *p, code, extra;
        if (b < 0x80) { code = b; extra = 0; }
        else if ((b & 0xE0) == 0xC0) { code = b & 0x1F; extra = 1; }
        else if ((b & 0xF0) == 0xE0) { code = b & 0x0F; extra = 2; }
        else if ((b & 0xF8) == 0xF0) { code = b & 0x07; extra = 3; }
        else break;
        bool complete = true;
        for (uint32_t i = 1; i <= extra; ++i) {
            // A terminator is no continuation byte, so nothing past it is read.
            if ((p[i] & 0xC0) != 0x80) { complete = false; break; }
            code = (code << 6) | (p[i] & 0x3F);
        }
        if (!complete || room == 0) break;
        --room;
        if (code <= 0xFFFF) {
            dst[n++] = static_cast<char16_t>(code);
        } else {
            if (room == 0 || code > 0x10FFFF) break;
            --room;
            dst[n++] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            dst[n++] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        }
        p += extra + 1;
    }
    dst[n] = 0;
}

void wide_to_bytes(const char16_t* src, uint8_t* dst, size_t units) {
    for (size_t i = 0; i < units; ++i) {
        dst[2 * i] = static_cast<uint8_t>(src[i] & 0xFF);
        dst[2 * i + 1] = static_cast<uint8_t>(src[i] >> 8);
        if (src[i] == 0) break;
    }
}

void bytes_to_wide(const uint8_t* src, char16_t* dst, size_t units) {
    for (size_t i = 0; i < units; ++i) {
        dst[i] = static_cast<char16_t>(src[2 * i] | (src[2 * i + 1] << 8));
        if (dst[i] == 0) break;
    }
}

char upper_oem_char(char c) {
    return static_cast<char>(os::upper_oem_char(static_cast<uint8_t>(c)));
}

bool is_plain_ascii(const char* name) {
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(name); *p; ++p)
        if (*p < 0x20 || *p > 0x7F) return false;
    return true;
}

bool is_plain_ascii(const char16_t* name) {
    for (; *name; ++name)
        if (*name < 0x20 || *name > 0x7F) return false;
    return true;
}

}  // namespace mv
