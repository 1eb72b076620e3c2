// Text and local-time seam for Windows: the system's ANSI and OEM code pages,
// its conversions, upper-casing and locale comparison, and its UTC/local file
// time shift. Wide strings are char16_t in portable code and WCHAR here; both
// are 16-bit UTF-16 units, so the pointers are reinterpreted.
#include "platform/os_text.h"

#include <windows.h>

#include <climits>
#include <cstring>

namespace mv::os {
namespace {

int clamp_count(size_t n) { return n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n); }

FILETIME to_filetime(uint64_t v) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(v);
    ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
    return ft;
}

uint64_t from_filetime(const FILETIME& ft) {
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// The OEM/ANSI conversions of the system are one byte per byte: the output has
// the length of the input, cut to the room there is.
size_t bounded_length(const char* src, size_t capacity, bool* whole) {
    size_t len = std::strlen(src);
    *whole = len < capacity;
    return *whole ? len : capacity - 1;
}

}  // namespace

bool ansi_is_multi_byte() {
    CPINFO info;
    return GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
}

uint32_t ansi_char_length(uint8_t lead) { return IsDBCSLeadByte(lead) ? 2 : 1; }

bool ansi_is_trail_byte(uint8_t byte) { return byte != 0; }

bool ansi_to_wide(const char* src, char16_t* dst, size_t capacity) {
    if (capacity == 0) return false;
    return MultiByteToWideChar(CP_ACP, 0, src, -1, reinterpret_cast<LPWSTR>(dst),
                               clamp_count(capacity)) != 0;
}

bool wide_to_ansi(const char16_t* src, char* dst, size_t capacity) {
    if (capacity == 0) return false;
    return WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(src), -1, dst,
                               clamp_count(capacity), nullptr, nullptr) != 0;
}

bool oem_to_ansi(const char* src, char* dst, size_t capacity) {
    if (capacity == 0) return false;
    bool whole;
    size_t len = bounded_length(src, capacity, &whole);
    if (len > 0) OemToCharBuffA(src, dst, static_cast<DWORD>(len));
    dst[len] = 0;
    return whole;
}

bool ansi_to_oem(const char* src, char* dst, size_t capacity) {
    if (capacity == 0) return false;
    bool whole;
    size_t len = bounded_length(src, capacity, &whole);
    if (len > 0) CharToOemBuffA(src, dst, static_cast<DWORD>(len));
    dst[len] = 0;
    return whole;
}

uint32_t take_case_key(const char** p) {
    uint8_t c = static_cast<uint8_t>(**p);
    if (c == 0) return 0;
    ++*p;
    // Single-character form: the character travels in the low word of the
    // pointer argument and comes back the same way.
    LPSTR r = CharUpperA(reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(c)));
    return static_cast<uint8_t>(reinterpret_cast<ULONG_PTR>(r));
}

uint8_t upper_oem_char(uint8_t c) {
    char s[2] = {static_cast<char>(c), 0};
    OemToCharBuffA(s, s, 1);
    LPSTR r = CharUpperA(reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<uint8_t>(s[0]))));
    s[0] = static_cast<char>(reinterpret_cast<ULONG_PTR>(r));
    CharToOemBuffA(s, s, 1);
    return static_cast<uint8_t>(s[0]);
}

int compare_nocase(const char* a, size_t a_len, const char* b, size_t b_len) {
    // An empty side is decided here: the system call does not take a zero
    // length as an empty string everywhere.
    if (a_len == 0 || b_len == 0) return a_len == b_len ? 0 : (a_len == 0 ? -1 : 1);
    int r = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a,
                           clamp_count(a_len), b, clamp_count(b_len));
    return r == 0 ? -2 : r - 2;
}

bool utc_to_local_file_time(uint64_t utc, uint64_t* local) {
    FILETIME in = to_filetime(utc), out;
    if (!FileTimeToLocalFileTime(&in, &out)) return false;
    *local = from_filetime(out);
    return true;
}

bool local_to_utc_file_time(uint64_t local, uint64_t* utc) {
    FILETIME in = to_filetime(local), out;
    if (!LocalFileTimeToFileTime(&in, &out)) return false;
    *utc = from_filetime(out);
    return true;
}

}  // namespace mv::os
