// Names of the volumes of a split archive. The first volume is the
// self-extracting file (setup.exe or setup.part1.exe); the ones after it are
// separate files beside it, named by one of two schemes:
//   new: setup.part1.exe, setup.part2.ulv, ... setup.part10.ulv (a number in
//        the name, the extension "ulv");
//   old: setup.exe, setup.u00, setup.u01, ... setup.u99, setup.v00 (a number
//        in the extension).
#pragma once
#include <cstddef>

namespace mv {

// Turns `name` (a path whose file-name part names one volume, in a buffer
// of `capacity` bytes) into the name of the volume after it, in place.
//
// Both schemes first fix the extension: none gets ".ulv" appended; an empty
// one and "exe" or "sfx" (any letter case) become "ulv".
//
// New scheme: the volume number is the last run of digits in the file-name
// part, except that a digit met between that run and the '.' before it ends
// the number instead when a '.' stands further left in the file-name part
// (so "x.part3b1.ulv" counts the 3). The number is counted up with decimal
// carry; a run of nines grows by one digit (part9 -> part10). A file-name
// part without any digit has no number: only the extension is fixed and the
// result is false, so the caller knows the name does not lead anywhere new.
//
// Old scheme: an extension whose second and third characters are not both
// digits becomes its first character plus "00" (ulv -> u00). Otherwise it is
// counted up from its last character: a digit that passes '9' becomes '0'
// and carries to the left; a carry into the first character of the
// extension raises that character by one (u99 -> v00), and when that
// character is itself a '9' it becomes 'A' instead, since nothing is left
// to carry into (999 -> A00).
//
// False, with `name` unchanged, when the result would not fit `capacity`
// (terminator included) or `name` has no file-name part; false as told above
// for a new-scheme name without a number; true otherwise.
bool next_volume_name(char* name, size_t capacity, bool old_style);

}  // namespace mv
