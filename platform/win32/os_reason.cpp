#include <windows.h>

#include "platform/os_reason.h"

namespace mv::os {

void last_failure_reason(char* out, uint32_t capacity) {
    if (capacity == 0) return;
    DWORD code = GetLastError();
    DWORD n = code ? FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, out,
                                    capacity, nullptr)
                   : 0;
    if (n >= capacity) n = capacity - 1;
    // The system's text ends with a full stop and a line break.
    while (n > 0 && (out[n - 1] == '\r' || out[n - 1] == '\n' || out[n - 1] == ' ' || out[n - 1] == '.')) --n;
    out[n] = 0;
}

}  // namespace mv::os
