// Linux has no DLL search beside the program: the module loads no libraries
// by name at run time, so these are no-ops.
#include "platform/dll_safety.h"

namespace mv {

void harden_dll_search() {}

void* load_system_library(const char*) { return nullptr; }

void free_system_library(void*) {}

}  // namespace mv
