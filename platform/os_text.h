// OS seam for text and local time: the code-page facts of the ANSI code page,
// the OEM/ANSI/UTF-16 conversions, case mapping, case-insensitive comparison,
// and the shift between UTC and local file times.
//
// The portable name layer (names, encodings, name_match, archive_time) calls
// only these functions. platform/win32/os_text.cpp maps them onto the system's
// code-page and time services; platform/posix/os_text.cpp provides our own
// layer: UTF-8 as the ANSI code page, CP437 as the OEM code page, a
// locale-independent simple case folding, and local time from the C library.
//
// Narrow strings are zero-terminated bytes, wide strings zero-terminated
// UTF-16 units (char16_t). A file time is a count of 100-ns units since
// 1601-01-01 00:00 (UTC, or local where the name says so).
#pragma once
#include <cstddef>
#include <cstdint>

namespace mv::os {

// --- shape of ANSI characters (read once into the lead-byte table) ---

// True when a character of the ANSI code page may take more than one byte.
bool ansi_is_multi_byte();

// Bytes of the character whose first byte is `lead` (1 for a single-byte
// character; 2 for a double-byte lead; 2..4 for a UTF-8 lead byte).
uint32_t ansi_char_length(uint8_t lead);

// True when `byte` may continue a character after its lead byte. A double-byte
// code page takes any non-zero byte; UTF-8 takes 0x80..0xBF only, so a broken
// sequence never swallows a separator. Zero is never a trail byte.
bool ansi_is_trail_byte(uint8_t byte);

// --- conversions; every output is zero-terminated when it returns true ---

// ANSI -> UTF-16, whole string with its terminator. False when the result
// does not fit `capacity` units (terminator included) or the system fails.
bool ansi_to_wide(const char* src, char16_t* dst, size_t capacity);

// UTF-16 -> ANSI (no default character). False when the result does not fit
// `capacity` bytes (terminator included) or the system fails.
bool wide_to_ansi(const char16_t* src, char* dst, size_t capacity);

// OEM -> ANSI and ANSI -> OEM over the whole string. `dst` may be `src`. The
// output holds at most `capacity` - 1 bytes and is cut at a character
// boundary when the converted text is longer; false when it had to be cut.
bool oem_to_ansi(const char* src, char* dst, size_t capacity);
bool ansi_to_oem(const char* src, char* dst, size_t capacity);

// --- case ---

// Reads one character of an ANSI string at *p for case-insensitive matching,
// moves *p behind it and returns its case key: two characters that differ only
// in letter case give the same key (0 and no move at the terminator). The
// Windows form takes one byte and upper-cases it with the system's
// single-character form; the UTF-8 form takes one whole sequence and folds it
// to a code point (a byte that starts no valid sequence keys as itself, above
// every code point).
uint32_t take_case_key(const char** p);

// One OEM character upper-cased through the ANSI code page and back.
uint8_t upper_oem_char(uint8_t c);

// Case-insensitive comparison of a[0..a_len) with b[0..b_len) (lengths in
// bytes): -1 less, 0 equal, 1 greater, -2 when the system comparison fails.
int compare_nocase(const char* a, size_t a_len, const char* b, size_t b_len);

// --- local time ---

// UTC file time -> local file time and back; false when out of range.
bool utc_to_local_file_time(uint64_t utc, uint64_t* local);
bool local_to_utc_file_time(uint64_t local, uint64_t* utc);

}  // namespace mv::os
