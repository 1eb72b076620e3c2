// The Windows module keeps the archive's attributes as they are: no Unix
// permission bits, no symbolic links, and error lines without a reason text.
#include "platform/os_modes.h"

namespace mv::os {

bool keeps_unix_modes() { return false; }
void hold_to_windows_names(bool) {}
bool holds_to_windows_names() { return true; }
uint32_t creation_mask() { return 0; }
bool apply_unix_mode(const char*, uint32_t) { return false; }
bool apply_unix_mode_open(intptr_t, uint32_t) { return false; }
bool path_has_link(const char*) { return false; }
bool path_has_link_by_prefixes(const char*) { return false; }
int create_symbolic_link(const char*, const char*, bool) { return 1; }
bool free_space(const char*, uint64_t*) { return false; }
int last_error() { return 0; }
void clear_last_error() {}
void error_reason(int, char* out, uint32_t capacity) {
    if (capacity) out[0] = 0;
}

}  // namespace mv::os
