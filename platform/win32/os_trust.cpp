/*
 * Collects registry text from the machine-wide key and then the current user's key into one
 * caller-supplied buffer, as lines. Each step receives the length used so far and returns the new
 * one, so a missing or unusable value leaves the earlier text intact.
 */
#include <windows.h>

#include "platform/os_trust.h"

namespace mv::os {
namespace {

// Appends the value's strings, each ended by '\n'.
int32_t append_value(HKEY root, char* out, int32_t used, int32_t capacity) {
    HKEY h;
    if (RegOpenKeyExA(root, "Software\\Mossvik SFX", 0, KEY_READ, &h) != ERROR_SUCCESS) return used;
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(capacity - 1 - used);
    LONG r = RegQueryValueExA(h, "TrustedKeys", nullptr, &type, reinterpret_cast<BYTE*>(out + used), &size);
    RegCloseKey(h);
    // A value too big for the remaining room fails whole; the terminator is restored because the
    // failed read may have touched the buffer.
    if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_MULTI_SZ)) {
        out[used] = 0;
        return used;
    }
    int32_t end = used + static_cast<int32_t>(size);
    if (end > capacity - 1) end = capacity - 1;
    // The strings' terminators become line ends.
    for (int32_t i = used; i < end; ++i)
        if (out[i] == 0) out[i] = '\n';
    // A stored "ab" with its terminator is 3 bytes, becomes "ab\n" and gains another line end
    // here, so readers meet blank lines.
    if (end < capacity - 1) out[end++] = '\n';
    out[end] = 0;
    return end;
}

}  // namespace

int32_t read_trusted_keys(char* out, int32_t capacity) {
    if (capacity <= 0) return 0;
    out[0] = 0;
    int32_t used = append_value(HKEY_LOCAL_MACHINE, out, 0, capacity);
    return append_value(HKEY_CURRENT_USER, out, used, capacity);
}

}  // namespace mv::os
