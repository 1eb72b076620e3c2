// The OS seam for the installer signature: where the user's list of trusted
// signing keys is kept.
//
// Linux: the file $XDG_CONFIG_HOME/mossvik-sfx/trusted-keys (~/.config when
// the variable is unset or not absolute). Windows: the string value
// "TrustedKeys" (REG_SZ or REG_MULTI_SZ) under "Software\Mossvik SFX" of
// HKEY_LOCAL_MACHINE and of HKEY_CURRENT_USER; both lists count. Each holds
// public keys, one per line (or per string of a multi-string value).
#pragma once
#include <cstdint>

namespace mv::os {

// The configured lists' text, lines separated by '\n', NUL-terminated; the
// byte count (0: no list). Text beyond capacity - 1 is left out.
int32_t read_trusted_keys(char* out, int32_t capacity);

}  // namespace mv::os
