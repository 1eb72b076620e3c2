// The Windows side of an uninstaller: the entry in the system's list of
// installed programs (user's hive, the machine's when the install ran with
// full rights), and the copy in the temporary folder that deletes the
// uninstaller's own file once it has ended. On Linux these do nothing.
#pragma once

#include "control/sfx_context.h"

namespace mv {

// Writes the entry for the uninstaller `program` of the install in
// `destination`, and records it.
void write_uninstall_entry(const SfxContext& c, const char* destination, const char* program);
// Removes an entry a record names (root "HKCU" or "HKLM", the key's name).
void remove_uninstall_entry(const char* root, const char* key);
// Starts the copy that finishes the uninstall of `folder`.
void start_uninstall_finisher(const SfxContext& c, const char* folder);
// The copy's own run: waits until the uninstaller's file can be deleted,
// deletes it, removes the folder when empty, and marks itself for deletion
// at the next start of the system. Returns the exit code.
int32_t finish_windows_uninstall(const SfxContext& c, const char* folder);

}  // namespace mv
