// Case-insensitive comparison of names, wildcard matching, and the selection
// of archive entries by masks.
//
// Wildcards: '*' stands for any run of characters, '?' for one character, and
// a mask that ends in '.' or '.*' also fits a name without a dot ("name."
// and "name.*" both fit "name"; "*.*" fits every name; "*." fits names without
// a dot). Masks of the form "*.ext" compare the text behind the name's only
// dot directly.
#pragma once
#include <cstddef>

namespace mv {

// -1 less, 0 equal, 1 greater, -2 when the system comparison fails; callers
// treat everything but 0 as a difference. The _n form compares the first n
// bytes of each string (fewer when a string ends earlier).
int compare_nocase(const char* a, const char* b);
int compare_nocase_n(const char* a, const char* b, size_t n);

// True when `name` fits the wildcard `mask`, without regard to letter case.
bool match_wildcards(const char* mask, const char* name);

// True when the entry `name` is selected by `mask`: the mask names the entry
// or a folder holding it, or its folder part (with wildcards reaching into
// sub-folders) and name part fit. Entries named "__ulv_..." are never selected
// through a mask's name part.
bool match_mask(const char* mask, const char* name);

}  // namespace mv
