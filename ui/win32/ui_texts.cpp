// Texts of the Windows dialogs: message lookup, bounded copies and path
// names.
#include <cstring>

#include "ui/dialog_hook_seam.h"
#include "ui/win32/win32_support.h"

namespace mv::win32ui {
namespace {

constexpr int kMessageBuffers = 8;
constexpr int kMessageCapacity = 256;

}  // namespace

const char* message(uint32_t id) {
    if (g_message_text_source) return g_message_text_source(id);
    static char buffers[kMessageBuffers][kMessageCapacity];
    static int cursor = 0;
    // The buffers are used in turn, so several texts can go into one wsprintfA call. The eighth
    // request after this one overwrites its text.
    cursor = (cursor + 1) % kMessageBuffers;
    char* text = buffers[cursor];
    if (LoadStringA(module_instance(), id, text, kMessageCapacity) <= 0) text[0] = 0;
    return text;
}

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
