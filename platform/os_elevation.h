// What the installer asks the system when a destination cannot be written:
// whether it can write there, whether the process runs with full rights,
// and the relaunch of the module with them ("runas").
#pragma once
#include <cstdint>

namespace mv::os {

// True when a new file can be made in the folder, or in its nearest parent
// that exists (the folders on the way are made by the install).
bool folder_writable(const char* folder);
// True when the process has the rights a system folder needs (Windows: an
// elevated token; Linux: root); also true where the system has no such
// distinction (Windows before Vista). MOSSVIK_SFX_LIMITED_USER=1 makes it
// false, so the relaunch can be tried where every user is elevated (Wine).
bool process_elevated();
// Runs the module's own file again with full rights and these parameters,
// waits for it and gives its exit code. False when it could not be started
// (the user declined, or the system has no such start).
bool relaunch_elevated(const char* parameters, int32_t* exit_code);

}  // namespace mv::os
