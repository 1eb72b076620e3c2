// Library loading that never picks up a DLL planted beside the module. An
// installer usually runs from a downloads folder full of other files, so every
// library the module loads by name must come from the system folder.
#pragma once

namespace mv {

// Restricts the process's library search to the system folder and drops the
// current folder from it. Called first thing at process start; harmless to
// call again. Does nothing on systems without such search rules.
void harden_dll_search();

// Loads the system library `name` (a bare file name such as "riched20.dll")
// from the system folder only. Returns the module handle, or null.
void* load_system_library(const char* name);

// Releases a handle from load_system_library; null is ignored.
void free_system_library(void* library);

}  // namespace mv
