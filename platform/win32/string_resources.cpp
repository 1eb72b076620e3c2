// The module's string table and dialog resources, from the module's own image.
#include <windows.h>

#include "platform/os.h"

namespace mv::os {

int32_t load_string_resource(int id, char* out, int32_t capacity) {
    if (capacity <= 0) return 0;
    out[0] = 0;
    int n = LoadStringA(GetModuleHandleA(nullptr), static_cast<UINT>(id), out, capacity);
    if (n <= 0) {
        out[0] = 0;
        return 0;
    }
    return n;
}

int32_t load_translation_key_text(int, char* out, int32_t capacity) {
    if (capacity > 0) out[0] = 0;
    return 0;
}

bool has_dialog_resource(const char* name) {
    return FindResourceA(GetModuleHandleA(nullptr), name, reinterpret_cast<LPCSTR>(RT_DIALOG)) != nullptr;
}

}  // namespace mv::os
