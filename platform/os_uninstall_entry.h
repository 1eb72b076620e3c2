// The system's list of installed programs, and the end of an uninstaller
// that cannot delete its own file while it runs. Windows: the key
// Software\Microsoft\Windows\CurrentVersion\Uninstall\<id> of the user's or
// the machine's hive, read by the control panel's list of programs; a
// program file deleted once it has ended. Only the Windows backend has
// these (Linux keeps no such list, and a running program's file can be
// deleted); the control layer calls them from its Windows side only.
#pragma once
#include <cstdint>

namespace mv::os {

inline constexpr const char* kUninstallKeyParent = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

struct UninstallEntry {
    const char* display_name;
    const char* install_location;
    const char* uninstall_string;
    const char* quiet_uninstall_string;
    const char* display_icon;
    const char* publisher;     // may be empty: then not written
    uint32_t estimated_size_kib;
};

// Writes the entry under the machine's hive when `machine`, else the
// user's; false when the system has no such list or the key cannot be
// written.
bool write_uninstall_entry(bool machine, const char* id, const UninstallEntry& entry);
// Deletes the entry's key with its values.
bool delete_uninstall_entry(bool machine, const char* id);
// Starts `program` with `parameters` without waiting for it (the copy that
// finishes an uninstall); false where it could not be started.
bool start_detached(const char* program, const char* parameters);

}  // namespace mv::os
