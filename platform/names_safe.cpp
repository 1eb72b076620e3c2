// Safe relative names and name validity (see names_safe.h). The narrow and
// wide forms share one template so the two can never drift apart.
#include "platform/names_safe.h"

#include <cstdint>
#include <cstring>

#include "platform/names.h"

namespace mv {
namespace {

template <typename Ch>
bool sep(Ch c) { return c == Ch('\\') || c == Ch('/'); }

template <typename Ch>
size_t safe_offset(const Ch* name) {
    size_t s = 0;
    // Behind the last "\..\" anywhere: nothing before it can be trusted.
    // Each test reads a byte only after the one before it was not zero.
    for (size_t i = 0; name[i]; ++i)
        if (sep(name[i]) && name[i + 1] == Ch('.') && name[i + 2] == Ch('.') && sep(name[i + 3]))
            s = i + 4;
    while (name[s]) {
        size_t p = s;
        if (name[s + 1] == Ch(':')) p = s + 2;  // drive prefix
        if (name[p] == Ch('\\') && name[p + 1] == Ch('\\')) {
            // "\\server\share\" prefix; without a share name only the run of
            // separators below goes.
            size_t a = p + 2;
            while (name[a] && name[a] != Ch('\\')) ++a;
            if (name[a]) {
                size_t b = a + 1;
                while (name[b] && name[b] != Ch('\\')) ++b;
                if (name[b]) p = b + 1;
            }
        }
        // A leading run of separators and dots, up to its last separator.
        size_t q = p;
        for (size_t k = p; sep(name[k]) || name[k] == Ch('.'); ++k)
            if (sep(name[k])) q = k + 1;
        if (q == s) break;
        s = q;
    }
    if (name[s] == Ch('.') && name[s + 1] == Ch('.') && name[s + 2] == 0) s += 2;
    // A rest of dots and spaces only that starts with "..": Windows drops
    // trailing dots and spaces of a last component, and some readings then
    // take ".. " for the folder above.
    if (name[s] == Ch('.') && name[s + 1] == Ch('.')) {
        size_t e = s;
        while (name[e] == Ch('.') || name[e] == Ch(' ')) ++e;
        if (name[e] == 0) s = e;
    }
    return s;
}

}  // namespace

const char* safe_name(const char* name, char* out) {
    const char* s = name + safe_offset(name);
    if (out == nullptr) return s;
    // Whole characters only, at most kNameMax bytes: the length is found
    // first, then moved at once (in place, a name already safe is not moved
    // at all; the output never lies behind the source).
    size_t n = 0;
    for (const char* p = s; *p;) {
        const char* next = next_char(p);
        size_t len = static_cast<size_t>(next - p);
        if (n + len > kNameMax) break;
        n += len;
        p = next;
    }
    if (out != s) std::memmove(out, s, n);
    out[n] = 0;
    return out;
}

const char16_t* safe_wide_name(const char16_t* name, char16_t* out) {
    const char16_t* s = name + safe_offset(name);
    if (out == nullptr) return s;
    size_t n = 0;
    for (; s[n] && n < kNameMax; ++n) out[n] = s[n];
    // Do not end on the first half of a surrogate pair.
    if (n == kNameMax && s[n] && out[n - 1] >= 0xD800 && out[n - 1] <= 0xDBFF) --n;
    out[n] = 0;
    return out;
}

bool is_valid_name(const char* name) {
    // A colon is a drive's only at index 1: anywhere else it opens a stream
    // (":x" is a stream of the folder the name is made in).
    if (name[0] == ':') return false;
    if (name[0] != 0 && name[1] != 0 && std::strchr(name + 2, ':') != nullptr) return false;
    for (const char* p = name; *p; p = next_char(p))
        if (static_cast<uint8_t>(*p) < 32) return false;
    if (name[0] == 0) return false;
    return std::strpbrk(name, "?*<>|\"") == nullptr;
}

void repair_name(char* name) {
    for (char* p = name; *p; p = next_char(p)) {
        uint8_t b = static_cast<uint8_t>(*p);
        if (b < 32 || std::strchr("?*<>|\"", b) != nullptr) *p = '_';
    }
    for (char* p = name; *p; p = next_char(p))
        if (*p == ':' && p - name != 1) *p = '_';
}

}  // namespace mv
