// The password as the key derivation hashes it: UTF-16 units converted from
// the narrow (ANSI code page) form. The conversion belongs to the platform, so
// it is a replaceable function: the default decodes UTF-8, which is the
// narrow encoding of the Linux module and of our packer; the Windows module
// installs its ANSI code page conversion at start-up.
#pragma once
#include <cstddef>

namespace mv {

// Converts the zero-terminated narrow password into at most capacity UTF-16
// units (no terminator) and returns how many were written. A password that
// needs more keeps its first capacity units.
using PasswordToUnits = size_t (*)(const char* narrow, char16_t* units, size_t capacity);

// The default: UTF-8 decoding that stops at the first sequence it cannot read;
// exactly the first capacity units are kept, even when that cuts a surrogate
// pair, so the result equals any full conversion cut to that length.
size_t utf8_password_units(const char* narrow, char16_t* units, size_t capacity);

// The conversion the key derivation uses (process-wide; the default until set).
void set_password_converter(PasswordToUnits converter);
PasswordToUnits password_converter();

}  // namespace mv
