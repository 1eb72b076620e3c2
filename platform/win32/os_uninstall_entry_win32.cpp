/*
 * Writes and removes the registry key that lists an installed program for uninstalling, under the
 * machine or the user root, and starts a program without waiting for it. Writing and deleting
 * build the key path with the same helper, so the same id and root must be given to both. Failures
 * come back as false.
 */
#include "platform/os_uninstall_entry.h"

#include <windows.h>

#include <cstring>

namespace mv::os {
namespace {

// The sum counts the backslash and the terminator, and a path that does not fit is refused, not
// cut. Copying b + 1 bytes brings the terminator along.
bool key_name(const char* id, char* out, size_t capacity) {
    size_t a = std::strlen(kUninstallKeyParent), b = std::strlen(id);
    if (a + 1 + b + 1 > capacity) return false;
    std::memcpy(out, kUninstallKeyParent, a);
    out[a] = '\\';
    std::memcpy(out + a + 1, id, b + 1);
    return true;
}

// The size includes the terminator, as REG_SZ data should.
bool set_text(HKEY h, const char* name, const char* value) {
    return RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                          static_cast<DWORD>(std::strlen(value) + 1)) == ERROR_SUCCESS;
}

}  // namespace

bool write_uninstall_entry(bool machine, const char* id, const UninstallEntry& e) {
    char name[600];
    if (!key_name(id, name, sizeof name)) return false;
    HKEY h;
    DWORD disposition = 0;
    if (RegCreateKeyExA(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, name, 0, nullptr, 0, KEY_WRITE, nullptr,
                        &h, &disposition) != ERROR_SUCCESS)
        return false;
    bool ok = set_text(h, "DisplayName", e.display_name) && set_text(h, "InstallLocation", e.install_location) &&
              set_text(h, "UninstallString", e.uninstall_string) &&
              set_text(h, "QuietUninstallString", e.quiet_uninstall_string) &&
              set_text(h, "DisplayIcon", e.display_icon);
    // Publisher is optional: null or empty text writes no value and is no failure.
    if (ok && e.publisher && e.publisher[0]) ok = set_text(h, "Publisher", e.publisher);
    DWORD size = e.estimated_size_kib, one = 1;
    if (ok)
        ok = RegSetValueExA(h, "EstimatedSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&size), sizeof size) ==
                 ERROR_SUCCESS &&
             RegSetValueExA(h, "NoModify", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one) ==
                 ERROR_SUCCESS &&
             RegSetValueExA(h, "NoRepair", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one) ==
                 ERROR_SUCCESS;
    RegCloseKey(h);
    // A half-written entry is taken away again. The create call also opens an existing key, so a
    // failed rewrite removes the earlier entry too.
    if (!ok) RegDeleteKeyA(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, name);
    return ok;
}

bool delete_uninstall_entry(bool machine, const char* id) {
    char name[600];
    if (!key_name(id, name, sizeof name)) return false;
    // The key has values only, no subkeys: RegDeleteKey takes it whole.
    return RegDeleteKeyA(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, name) == ERROR_SUCCESS;
}

bool start_detached(const char* program, const char* parameters) {
    char command[2200];
    size_t a = std::strlen(program), b = std::strlen(parameters);
    // The 4 extra bytes are two quotes, a space and the terminator: 10 and 5 characters need 19
    // bytes.
    if (a + b + 4 > sizeof command) return false;
    command[0] = '"';
    std::memcpy(command + 1, program, a);
    command[a + 1] = '"';
    command[a + 2] = ' ';
    std::memcpy(command + a + 3, parameters, b + 1);
    STARTUPINFOA si;
    std::memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    // The program path is passed separately, so the system need not parse it out of the command
    // line; the quotes keep a path with spaces as one argument for the child.
    if (!CreateProcessA(program, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    // Closing the handles does not end the child; it only gives up this process's hold on it.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

}  // namespace mv::os
