// Character walkers and path splitting over narrow and wide names (see
// names.h). The walkers read the lead-byte table, so a double-byte or UTF-8
// character is stepped over as a whole and its trail bytes are never taken
// for separators or dots.
#include "platform/names.h"

#include <cstdio>
#include <cstring>

#include "platform/encodings.h"
#include "platform/lead_bytes.h"
#include "platform/name_match.h"
#include "platform/os.h"

namespace mv {

size_t wide_length(const char16_t* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// Reserves one unit for the terminator: size 4 and "abcdef" give "abc". Size 0 leaves dst
// untouched, since not even a terminator fits.
void wide_copy(char16_t* dst, const char16_t* src, size_t size) {
    if (size == 0) return;
    size_t n = 0;
    for (; n + 1 < size && src[n]; ++n) dst[n] = src[n];
    dst[n] = 0;
}

const char* next_char(const char* p) {
    const LeadByteTable& t = lead_byte_table();
    uint8_t b = static_cast<uint8_t>(*p);
    // Staying on the terminator keeps a repeated call from running off the string.
    if (b == 0) return p;
    // The table's length counts the lead byte too, so a single-byte character leaves 0 here. The
    // loop below also stops at the first byte that is not a trail byte, so a broken character does
    // not swallow what follows it.
    uint32_t rest = t.length[b] - 1u;
    ++p;
    while (rest-- > 0 && t.trail[static_cast<uint8_t>(*p)]) ++p;
    return p;
}

const char* find_char(const char* s, char c) {
    for (; *s; s = next_char(s))
        if (*s == c) return s;
    return nullptr;
}

// Scans forward and remembers the latest hit, because stepping back from the end could not tell a
// trail byte from a character of its own.
const char* find_last_char(const char* s, char c) {
    const char* found = nullptr;
    for (; *s; s = next_char(s))
        if (*s == c) found = s;
    return found;
}

const char* last_char(const char* s) {
    const char* last = s;
    for (const char* p = s; *p; p = next_char(p)) last = p;
    return last;
}

void to_native_separators(char* name) {
    const char separator = os::native_separator();
    if (separator == '\\') return;
    // One byte replaces one byte, so the length stays the same and the walk can go on over the
    // changed text.
    for (char* p = name; *p; p = next_char(p))
        if (*p == '\\') *p = separator;
}

const char* name_part(const char* path) {
    const char* behind = nullptr;
    // Each separator overwrites the previous hit, so "a\b/c" yields "c" and a path ending in a
    // separator yields an empty name part.
    for (const char* p = path; *p; p = next_char(p))
        if (is_separator(*p)) behind = p + 1;
    if (behind) return behind;
    if (path[0] != 0 && !is_lead_byte(static_cast<uint8_t>(path[0])) && path[1] == ':') return path + 2;
    return path;
}

const char16_t* name_part(const char16_t* path) {
    const char16_t* behind = nullptr;
    for (const char16_t* p = path; *p; ++p)
        if (is_separator(*p)) behind = p + 1;
    if (behind) return behind;
    if (path[0] != 0 && path[1] == u':') return path + 2;
    return path;
}

void folder_part(const char* path, char* out) {
    size_t len = static_cast<size_t>(name_part(path) - path);
    if (len > kNameMax) len = kNameMax;
    // memmove, because out may overlap path.
    std::memmove(out, path, len);
    out[len] = 0;
}

void folder_part(const char16_t* path, char16_t* out) {
    size_t len = static_cast<size_t>(name_part(path) - path);
    if (len > kNameMax) len = kNameMax;
    std::memmove(out, path, len * sizeof(char16_t));
    out[len] = 0;
}

void cut_to_folder(char* path) {
    char* p = name_part(path);
    // An offset of 2 or more without a drive colon, or of 4 or more with one, means that p[-1] is
    // a separator that is no root. "C:x" has offset 2 and becomes "C:"; "C:\x" has offset 3 and
    // keeps its backslash.
    size_t offset = static_cast<size_t>(p - path);
    // Keep the separator of a root ("\", "C:\"), drop any other.
    if (offset >= 2 && (path[1] != ':' || offset >= 4))
        p[-1] = 0;
    else
        *p = 0;
}

// Starting at the name part keeps a dot in a folder from counting: "a.b\c" has no extension.
const char* extension(const char* path) { return find_last_char(name_part(path), '.'); }

bool has_extension(const char* path, const char* ext) {
    const char* dot = extension(path);
    return dot != nullptr && compare_nocase(dot + 1, ext) == 0;
}

bool has_wildcards(const char* name, const char16_t* wide) {
    if (wide != nullptr && wide[0] != 0) {
        for (; *wide; ++wide)
            if (*wide == u'*' || *wide == u'?') return true;
        return false;
    }
    if (name == nullptr) return false;
    return find_char(name, '*') != nullptr || find_char(name, '?') != nullptr;
}

char* to_backslashes(char* name, char* out, size_t out_size) {
    char* s = name;
    if (out != nullptr && out != name) {
        size_t len = std::strlen(name);
        // Equality is refused too, as the terminator needs a byte: out_size 4 takes at most 3
        // bytes of text.
        if (len >= out_size) {
            if (out_size > 0) out[0] = 0;
            return out;
        }
        std::memcpy(out, name, len + 1);
        s = out;
    }
    for (char* p = s; *p; p = next_char(p))
        if (*p == '/') *p = '\\';
    return s;
}

bool is_drive_letter(const char* path) {
    if (path[0] == 0) return false;
    char up = upper_oem_char(path[0]);
    return up >= 'A' && up <= 'Z' && path[1] == ':';
}

void path_root(const char* path, char* out) {
    out[0] = 0;
    if (is_drive_letter(path)) {
        out[0] = path[0];
        out[1] = ':';
        out[2] = '\\';
        out[3] = 0;
        return;
    }
    if (path[0] != '\\' || path[1] != '\\') return;
    const char* server_end = find_char(path + 2, '\\');
    if (server_end == nullptr) return;
    const char* share_end = find_char(server_end + 1, '\\');
    // The separator behind the share is included: "\\srv\pub\dir" gives 10 bytes, "\\srv\pub\".
    size_t len = share_end ? static_cast<size_t>(share_end + 1 - path) : std::strlen(path);
    if (len > kNameMax) len = kNameMax;
    std::memcpy(out, path, len);
    out[len] = 0;
}

namespace {

// Decimal digits at s as a number; saturates rather than wrapping.
template <typename Ch>
uint32_t read_number(const Ch* s) {
    uint32_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        uint32_t d = static_cast<uint32_t>(*s - '0');
        // Tests before multiplying: from 429496729 a digit 5 still gives 4294967295, while a 6
        // would overflow and saturates. Once saturated, further digits change nothing.
        v = v > (0xFFFFFFFFu - d) / 10 ? 0xFFFFFFFFu : v * 10 + d;
    }
    return v;
}

}  // namespace

uint32_t take_version_suffix(char* name, char16_t* wide, bool cut) {
    uint32_t version = 0;
    if (char* semi = find_last_char(name, ';')) {
        // Without digits behind the ';' this gives 0, which lets the wide name supply the number
        // below.
        version = read_number(semi + 1);
        if (cut) *semi = 0;
    }
    if (wide != nullptr) {
        char16_t* semi = nullptr;
        for (char16_t* p = wide; *p; ++p)
            if (*p == u';') semi = p;
        if (semi != nullptr) {
            if (version == 0) version = read_number(semi + 1);
            // The wide name is cut even when the narrow one already gave the number, so both stay
            // in step.
            if (cut) *semi = 0;
        }
    }
    return version;
}

}  // namespace mv
