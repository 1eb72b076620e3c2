// Names and paths: the character walkers over narrow (ANSI) strings, the
// path splitting operations, and the version suffix of a name.
//
// A narrow string may hold multi-byte characters (double-byte code pages on
// Windows, UTF-8 on Linux), so everything that looks for a separator, dot,
// colon or special character walks it by characters through the lead-byte
// table: a trail byte is never taken for one of them. '\' and '/' both count
// as separators; a ':' as the second character marks a drive ("C:").
//
// Names and paths live in buffers of kNameSize characters (at most kNameMax
// plus the terminator); an operation that writes such a buffer never stores
// more than kNameMax characters.
#pragma once
#include <cstddef>
#include <cstdint>

namespace mv {

constexpr size_t kNameSize = 1024;
constexpr size_t kNameMax = kNameSize - 1;

// --- wide string basics ---
size_t wide_length(const char16_t* s);
// Copies at most size - 1 units and terminates (size > 0).
void wide_copy(char16_t* dst, const char16_t* src, size_t size);

// --- character walking (by characters) ---

// Position of the next character: behind a whole multi-byte character, but
// never past a terminator (a lead byte followed by the terminator ends there).
// At the terminator itself the position stays.
const char* next_char(const char* p);
inline char* next_char(char* p) { return const_cast<char*>(next_char(static_cast<const char*>(p))); }

// First / last position holding byte `c` outside multi-byte characters, or
// nullptr.
const char* find_char(const char* s, char c);
const char* find_last_char(const char* s, char c);
inline char* find_char(char* s, char c) { return const_cast<char*>(find_char(static_cast<const char*>(s), c)); }
inline char* find_last_char(char* s, char c) {
    return const_cast<char*>(find_last_char(static_cast<const char*>(s), c));
}

// Position of the last character (the start itself for an empty string).
const char* last_char(const char* s);
inline char* last_char(char* s) { return const_cast<char*>(last_char(static_cast<const char*>(s))); }

inline bool is_separator(char c) { return c == '\\' || c == '/'; }
inline bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }

// --- path splitting ---

// Position just behind the last separator; with none, behind "X:" when the
// second character is ':' (narrow: and the first is a single-byte character);
// else the start.
const char* name_part(const char* path);
const char16_t* name_part(const char16_t* path);
inline char* name_part(char* p) { return const_cast<char*>(name_part(static_cast<const char*>(p))); }
inline char16_t* name_part(char16_t* p) {
    return const_cast<char16_t*>(name_part(static_cast<const char16_t*>(p)));
}

// Copies the path up to its name part into `out` (kNameSize): the last
// separator included, "X:" for "X:name", empty without a separator.
void folder_part(const char* path, char* out);
void folder_part(const char16_t* path, char16_t* out);

// Turns every '\\' into this system's path separator, in place: the names an
// archive stores use '\\', and a name shown on Linux uses '/'.
void to_native_separators(char* name);

// Cuts the name part off in place, keeping the root: "C:\x" -> "C:\",
// "C:\dir\x" -> "C:\dir", "dir\x" -> "dir", "\x" -> "\", "x" -> "".
void cut_to_folder(char* path);

// Position of the last '.' inside the name part, or nullptr.
const char* extension(const char* path);
inline char* extension(char* p) { return const_cast<char*>(extension(static_cast<const char*>(p))); }

// True when the path has an extension equal to `ext` (without the dot),
// compared without regard to letter case.
bool has_extension(const char* path, const char* ext);

// Whether the name holds '*' or '?': the wide name decides when it is given
// and not empty, else the narrow one (false when that is absent too).
bool has_wildcards(const char* name, const char16_t* wide);

// Turns every '/' into '\'. Without `out` (or with out == name) in place;
// otherwise the name is copied to `out` first, unless it does not fit
// (length >= out_size), in which case `out` becomes empty. Returns the
// converted string.
char* to_backslashes(char* name, char* out = nullptr, size_t out_size = 0);

// True when the first character, upper-cased as an OEM character, is 'A'..'Z'
// and the second is ':'.
bool is_drive_letter(const char* path);

// The root of a path into `out` (kNameSize): "X:\" for a drive path, the
// "\\server\share\" prefix of a network path (the whole path when it has no
// separator behind the share), empty otherwise (also for "\\server").
void path_root(const char* path, char* out);

// The version number written as ";N" behind a name (0 when there is none).
// The narrow name decides first; the wide name (may be nullptr) supplies the
// number when the narrow one gave 0. With `cut`, both names end at their ';'.
uint32_t take_version_suffix(char* name, char16_t* wide, bool cut);

}  // namespace mv
