// Texts of the Windows dialogs: message lookup, bounded copies and path
// names.
#include <cstring>

#include "platform/message_text.h"
#include "ui/win32/win32_support.h"

namespace mv::win32ui {

const char* message(uint32_t id) { return message_text(static_cast<int>(id)); }

void copy_text(char* out, int capacity, const char* text) {
    if (capacity <= 0) return;
    size_t n = text ? std::strlen(text) : 0;
    // Longer text is cut bytewise: capacity 4 turns "abcdef" into "abc".
    if (n > static_cast<size_t>(capacity - 1)) n = static_cast<size_t>(capacity - 1);
    if (n) std::memcpy(out, text, n);
    out[n] = 0;
}

// "C:\a\b.txt" gives "b.txt", and a trailing separator gives an empty name. Without any separator
// the result is `path` itself, which choose_file tests by comparing pointers.
const char* name_part(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; p = CharNextA(p))
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    return name;
}

}  // namespace mv::win32ui
