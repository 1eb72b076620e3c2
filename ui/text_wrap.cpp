#include "ui/text_wrap.h"

namespace mv {
namespace {

bool breaks_line(char c) { return c == ' ' || c == '\n' || c == '\r'; }

// Bytes of the first line of a run of `left` bytes longer than `width`.
size_t first_line(const char* p, size_t left, size_t width, bool (*is_lead)(unsigned char)) {
    size_t i = 0, after_separator = 0;
    while (i < width) {
        size_t step = is_lead && is_lead(static_cast<unsigned char>(p[i])) && i + 1 < left ? 2 : 1;
        if (i + step > width) break;
        if (step == 1 && (p[i] == '\\' || p[i] == '/')) after_separator = i + 1;
        i += step;
    }
    if (after_separator) return after_separator;
    return i ? i : 1;
}

}  // namespace

void wrap_long_runs(const char* text, char* out, size_t capacity, size_t width, bool (*is_lead)(unsigned char)) {
    if (capacity == 0) return;
    if (width == 0) width = 1;
    size_t n = 0;
    const char* p = text;
    while (*p && n + 1 < capacity) {
        if (breaks_line(*p)) {
            out[n++] = *p++;
            continue;
        }
        const char* end = p;
        while (*end && !breaks_line(*end)) ++end;
        while (p < end && n + 1 < capacity) {
            size_t left = static_cast<size_t>(end - p);
            size_t take = left > width ? first_line(p, left, width, is_lead) : left;
            if (take > capacity - 1 - n) take = capacity - 1 - n;
            for (size_t i = 0; i < take; ++i) out[n++] = p[i];
            p += take;
            if (p < end && n + 1 < capacity) out[n++] = '\n';
        }
    }
    out[n] = 0;
}

}  // namespace mv
