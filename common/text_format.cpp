/*
 * Expands a message format in one pass into the caller's buffer; the three-argument form packs its
 * texts into an array for the array form.
 */
#include "common/text_format.h"

namespace mv {

int32_t format_text(char* out, int32_t capacity, const char* format, const char* const* args, int32_t arg_count) {
    if (capacity <= 0) return 0;
    int32_t n = 0;
    int32_t next_arg = 0;
    auto put = [&](char c) {
        // With capacity 4, the text abcdef stores abc: n stops at 3, the rest is scanned but
        // dropped, and out[3] takes the terminator.
        if (n < capacity - 1) out[n++] = c;
    };
    for (const char* p = format ? format : ""; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            const char* a = next_arg < arg_count ? args[next_arg] : nullptr;
            ++next_arg;
            for (; a && *a; ++a) put(*a);
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            put('%');
            ++p;
        } else {
            put(*p);
        }
    }
    out[n] = 0;
    return n;
}

int32_t format_text(char* out, int32_t capacity, const char* format, const char* a, const char* b, const char* c) {
    const char* args[3] = {a, b, c};
    return format_text(out, capacity, format, args, 3);
}

}  // namespace mv
