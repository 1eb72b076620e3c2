// Reserved device names (see device_names.h).
#include "platform/device_names.h"

#include <cstddef>

namespace mv {
namespace {

constexpr uint8_t kHostUnix = 3;  // the archive's number for Unix hosts

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same(const char* text, size_t length, const char* word) {
    size_t i = 0;
    for (; i < length && word[i]; ++i)
        if (upper(text[i]) != word[i]) return false;
    return i == length && word[i] == 0;
}

// One component, [begin, end): its base is what comes before the first dot,
// without the spaces before that dot; dots and spaces at the end of the
// component are dropped by the file system anyway.
bool component_is_device(const char* begin, const char* end) {
    while (end > begin && (end[-1] == '.' || end[-1] == ' ')) --end;
    const char* base_end = begin;
    while (base_end < end && *base_end != '.') ++base_end;
    while (base_end > begin && base_end[-1] == ' ') --base_end;
    size_t n = static_cast<size_t>(base_end - begin);
    if (n == 3)
        return same(begin, n, "CON") || same(begin, n, "PRN") || same(begin, n, "AUX") || same(begin, n, "NUL");
    if (n == 4 && begin[3] >= '1' && begin[3] <= '9') return same(begin, 3, "COM") || same(begin, 3, "LPT");
    if (n == 6) return same(begin, n, "CONIN$");
    if (n == 7) return same(begin, n, "CONOUT$");
    return false;
}

}  // namespace

bool has_device_name(const char* name) {
    const char* start = name;
    for (const char* p = name;; ++p) {
        if (*p == 0 || *p == '\\' || *p == '/') {
            if (p > start && component_is_device(start, p)) return true;
            if (*p == 0) return false;
            start = p + 1;
        }
    }
}

bool refuses_device_name(const char* name, uint8_t host_system, bool windows_rules) {
    if (!windows_rules && host_system == kHostUnix) return false;
    return has_device_name(name);
}

}  // namespace mv
