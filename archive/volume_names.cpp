#include "archive/volume_names.h"

#include <cstring>

#include "platform/name_match.h"
#include "platform/names.h"

namespace mv {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives the name the volume extension: ".ulv" appended when there is none,
// an empty one or "exe"/"sfx" replaced by "ulv". Works on `out`.
bool fix_extension(char* out, size_t capacity) {
    char* dot = extension(out);
    if (dot == nullptr) {
        size_t len = std::strlen(out);
        if (len + 4 >= capacity) return false;
        std::memcpy(out + len, ".ulv", 5);
        return true;
    }
    if (dot[1] == 0 || compare_nocase(dot + 1, "exe") == 0 || compare_nocase(dot + 1, "sfx") == 0) {
        if (static_cast<size_t>(dot - out) + 5 > capacity) return false;
        std::memcpy(dot + 1, "ulv", 4);
    }
    return true;
}

enum class Count { done, no_number, too_long };

// Counts the number in the name part up.
Count count_new_style(char* out, size_t capacity) {
    char* base = name_part(out);
    size_t len = std::strlen(out);
    char* last = nullptr;  // last digit of the number
    for (char* p = out + len; p > base;)
        if (is_digit(*--p)) {
            last = p;
            break;
        }
    if (last == nullptr) return Count::no_number;
    char* first = last;
    while (first > base && is_digit(first[-1])) --first;
    // A digit between this run and the '.' before it ends the number
    // instead, when the name part has a '.' further left.
    for (char* p = first; p > base && p[-1] != '.';) {
        --p;
        if (!is_digit(*p)) continue;
        bool dot_left = false;
        for (char* q = p; q > base;)
            if (*--q == '.') {
                dot_left = true;
                break;
            }
        if (dot_left) {
            last = p;
            first = p;
            while (first > base && is_digit(first[-1])) --first;
        }
        break;
    }
    for (char* p = last; p >= first; --p) {
        if (*p != '9') {
            ++*p;
            return Count::done;
        }
        *p = '0';
    }
    // Every digit was a nine: the number grows by one digit.
    if (len + 2 > capacity) return Count::too_long;
    std::memmove(first + 1, first, static_cast<size_t>(out + len + 1 - first));
    *first = '1';
    return Count::done;
}

bool count_old_style(char* out, size_t capacity) {
    char* ext = extension(out) + 1;  // fix_extension made sure there is one
    if (!is_digit(ext[1]) || !is_digit(ext[2])) {
        if (ext[0] == 0) return false;  // cannot happen after fix_extension
        if (static_cast<size_t>(ext - out) + 4 > capacity) return false;
        ext[1] = '0';
        ext[2] = '0';
        ext[3] = 0;
        return true;
    }
    for (char* p = ext + std::strlen(ext) - 1;; --p) {
        if (p == ext) {
            // The first character takes the carry itself.
            *p = *p == '9' ? 'A' : static_cast<char>(*p + 1);
            return true;
        }
        if (*p == '9') {
            *p = '0';
            continue;
        }
        ++*p;
        return true;
    }
}

}  // namespace

bool next_volume_name(char* name, size_t capacity, bool old_style) {
    // Volume names are paths of at most 1023 bytes; a larger buffer only
    // gives room up to this work buffer's size.
    char work[2048];
    if (capacity > sizeof work) capacity = sizeof work;
    size_t len = std::strlen(name);
    if (len + 1 > capacity || *name_part(name) == 0) return false;
    std::memcpy(work, name, len + 1);
    if (!fix_extension(work, capacity)) return false;
    Count counted = old_style ? (count_old_style(work, capacity) ? Count::done : Count::too_long)
                              : count_new_style(work, capacity);
    if (counted == Count::too_long) return false;
    // A new-scheme name without a number still gets its extension fixed.
    std::memcpy(name, work, std::strlen(work) + 1);
    return counted == Count::done;
}

}  // namespace mv
