// Leaving an uninstaller in the destination when the script asks for one
// (`Uninstall=<name>`): the module's own program, without the archive, as
// `uninstall` (Linux) or `uninstall.exe` (Windows, with the system's entry
// for installed programs).
#pragma once

#include "control/sfx_context.h"

namespace mv {

// The script's `Uninstall=<name>[, <publisher>]` (phase Prepare): the
// install leaves an uninstaller, shown under that name.
void apply_uninstall_command(SfxContext& c, const char* name, const char* publisher);
// The name the uninstaller and the system's list show.
const char* uninstall_display_name(const SfxContext& c, const char* destination);
// The uninstaller's name in the destination on this system.
const char* uninstaller_name(const SfxContext& c);
// Called once the install is finished, before its record is made final.
void leave_uninstaller(const SfxContext& c);
// Copies the first `length` bytes of the file `from` into a new file `to`
// (written under a temporary name, then renamed over `to`).
bool copy_file_prefix(const char* from, int64_t length, const char* to);

}  // namespace mv
