// Conversions between the text forms a name takes: OEM bytes (inside archive
// records), ANSI bytes (everywhere else), UTF-8 (the archive's Unicode name
// field), UTF-16 (the wide form) and the little-endian byte image of UTF-16.
//
// OEM/ANSI and ANSI/UTF-16 go through the OS seam (the system's code pages on
// Windows; CP437 and UTF-8 on Linux). UTF-8 decoding and the byte images are
// our own, so they behave alike on both systems.
#pragma once
#include <cstddef>
#include <cstdint>

namespace mv {

// OEM -> ANSI and ANSI -> OEM of a whole string; `dst` may be `src`. At most
// `capacity` - 1 bytes are stored (cut at a character boundary, as the ANSI
// form of an OEM name can be longer on Linux); false when the text was cut.
bool oem_to_ansi(const char* src, char* dst, size_t capacity);
bool ansi_to_oem(const char* src, char* dst, size_t capacity);

// The ANSI form of an OEM name for a message, in the one shared display
// buffer (1024 bytes): the next call overwrites it.
const char* oem_to_ansi_shown(const char* oem);

// ANSI <-> UTF-16 through the system's ANSI code page, whole string with its
// terminator; false when the system fails or the target (capacity in units or
// bytes, terminator included) is too small.
bool ansi_to_wide(const char* src, char16_t* dst, size_t capacity);
bool wide_to_ansi(const char16_t* src, char* dst, size_t capacity);

// UTF-8 -> UTF-16 into `capacity` units (terminator included). Never fails:
// decoding stops at the first sequence it cannot read or when the target is
// full, and the target is always terminated (when capacity > 0). Overlong
// forms and encoded surrogates are decoded as they come.
void utf8_to_wide(const char* src, char16_t* dst, size_t capacity);

// UTF-16 -> its little-endian bytes (low byte first) for at most `units`
// units, stopping after the terminator unit; `dst` receives 2 * units bytes
// at most. bytes_to_wide is the reverse and stops after a zero unit.
void wide_to_bytes(const char16_t* src, uint8_t* dst, size_t units);
void bytes_to_wide(const uint8_t* src, char16_t* dst, size_t units);

// One OEM character upper-cased through the ANSI code page and back.
char upper_oem_char(char c);

// True when every character lies in 0x20..0x7F (an empty name counts).
bool is_plain_ascii(const char* name);
bool is_plain_ascii(const char16_t* name);

}  // namespace mv
