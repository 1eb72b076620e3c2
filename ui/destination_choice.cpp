#include "ui/destination_choice.h"

#include <cstring>

namespace mv {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

void browsed_destination(const char* current, bool current_exists, const char* picked, char* out,
                         size_t capacity) {
    if (capacity == 0) return;
    size_t f = std::strlen(picked);
    if (f > capacity - 1) f = capacity - 1;
    std::memcpy(out, picked, f);
    out[f] = 0;
    if (current_exists) return;
    // The last name of the current destination, without trailing separators.
    size_t end = std::strlen(current);
    while (end > 0 && is_separator(current[end - 1])) --end;
    size_t start = end;
    while (start > 0 && !is_separator(current[start - 1])) --start;
    size_t p = end - start;
    if (p == 0 || start == 0) return;  // no folder below a parent to keep
    const char* product = current + start;
    bool ends_with_it = f > p && is_separator(out[f - p - 1]);
    for (size_t i = 0; ends_with_it && i < p; ++i)
        if (lower(out[f - p + i]) != lower(product[i])) ends_with_it = false;
    if (ends_with_it) return;
    bool separator = f > 0 && !is_separator(out[f - 1]);
    if (f + (separator ? 1 : 0) + p + 1 > capacity) return;
    if (separator) out[f++] = '\\';
    std::memcpy(out + f, product, p);
    out[f + p] = 0;
}

}  // namespace mv
