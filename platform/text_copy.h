// Bounded copies of byte strings and small number formatting, without the C
// library's printf family (which would bring its whole formatter into the
// Windows module).
#pragma once
#include <cstddef>
#include <cstdint>

namespace mv {

// Copies src into out (capacity bytes, always terminated; src may overlap
// out's start). Returns the length copied.
inline size_t copy_text(char* out, size_t capacity, const char* src) {
    if (capacity == 0) return 0;
    size_t n = 0;
    while (src[n] && n < capacity - 1) ++n;
    for (size_t i = 0; i < n; ++i) out[i] = src[i];  // forward: safe for out <= src
    out[n] = 0;
    return n;
}

// Decimal digits of value into out (at least 11 bytes), terminated.
inline char* format_decimal(int64_t value, char* out) {
    char digits[24];
    int n = 0;
    uint64_t v = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    char* p = out;
    if (value < 0) *p++ = '-';
    while (n) *p++ = digits[--n];
    *p = 0;
    return out;
}

}  // namespace mv
