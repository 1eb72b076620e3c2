// Linux keeps no list of installed programs, and its uninstaller deletes its
// own file while it runs: nothing is left for a copy to finish.
#include "control/uninstall_entry.h"

#include "extract/run_state.h"

namespace mv {

void write_uninstall_entry(const SfxContext&, const char*, const char*) {}
void remove_uninstall_entry(const char*, const char*) {}
void start_uninstall_finisher(const SfxContext&, const char*) {}
int32_t finish_windows_uninstall(const SfxContext&, const char*) { return kExitFatal; }

}  // namespace mv
