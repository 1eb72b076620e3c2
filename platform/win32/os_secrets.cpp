// Windows side of keeping secrets: a fault of the module raises no error
// report, so no dump of its memory is written. SetErrorMode is what every
// system the 32-bit module runs on offers; with SEM_NOGPFAULTERRORBOX the
// system does not start its error reporting for the process at all (the
// per-user exclusion list of the reporting service would change the
// system's settings for good, so it is not used). Programs the module starts
// inherit the error mode.
#include <windows.h>

#include "platform/os_secrets.h"

namespace mv::os {

void keep_out_of_dumps() {
    UINT mode = SetErrorMode(0);
    SetErrorMode(mode | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}

void restore_child_core_limit() {}

void remove_environment(const char* name) {
    char value[512];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    SecureZeroMemory(value, sizeof value);
    if (n) SetEnvironmentVariableA(name, nullptr);
}

bool readable_by_others(const char*) { return false; }

}  // namespace mv::os
