// The rules that turn an archive entry name into a relative local name that
// cannot leave the destination folder, and the test and repair of names the
// file system would refuse.
//
// safe_name drops everything up to the last "\..\" (either separator on either
// side), then, repeatedly, a drive prefix ("C:"), a "\\server\share\" prefix
// and leading runs of separators and dots, and finally a lone ".." (also with
// more dots or spaces after it, as Windows trims them: ".. ", "... "). It scans
// bytes, not characters: it must catch a separator wherever the file system
// would see one.
#pragma once
#include <cstddef>

namespace mv {

// Returns where the safe relative part of `name` starts. With `out` (a
// kNameSize buffer, may be `name` itself) that part is also copied there, at
// most kNameMax characters, and `out` is returned.
const char* safe_name(const char* name, char* out = nullptr);
const char16_t* safe_wide_name(const char16_t* name, char16_t* out = nullptr);

// True when the name can be used unchanged as a local name: not empty, no ':'
// but a drive colon at index 1, no control character, none of ? * < > | ".
bool is_valid_name(const char* name);

// Replaces, in place and by characters, every character that makes a name
// invalid with '_'; a drive colon at index 1 stays (a colon at index 0 goes).
void repair_name(char* name);

}  // namespace mv
