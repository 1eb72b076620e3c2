#include "platform/message_text.h"

#include <cstring>

#include "platform/os.h"

namespace mv {
namespace {

constexpr int kBuffers = 8;
constexpr int kCapacity = 256;

TextTranslator g_translator = nullptr;  // process-wide, set at start-up
bool g_right_to_left = false;

char g_buffers[kBuffers][kCapacity];
int g_cursor = 0;

}  // namespace

void set_text_translator(TextTranslator translator, bool right_to_left) {
    g_translator = translator;
    g_right_to_left = translator != nullptr && right_to_left;
}

void translate_text(const char* text, char* out, int32_t capacity, const char* context, TextKind kind) {
    if (capacity <= 0) return;
    if (g_translator) return g_translator(text, out, capacity, context, kind);
    if (out == text) return;
    size_t n = std::strlen(text);
    if (n > static_cast<size_t>(capacity - 1)) n = static_cast<size_t>(capacity - 1);
    std::memmove(out, text, n);
    out[n] = 0;
}

bool texts_right_to_left() { return g_right_to_left; }

const char* message_text(int id) {
    g_cursor = (g_cursor + 1) % kBuffers;
    char* buffer = g_buffers[g_cursor];
    if (os::load_string_resource(id, buffer, kCapacity) <= 0) buffer[0] = 0;
    // A text with a form of its own on this system is translated by the
    // key of the Windows text, which a translation table was made for.
    char key_text[kCapacity];
    if (os::load_translation_key_text(id, key_text, sizeof key_text) > 0) {
        char translated[kCapacity];
        translate_text(key_text, translated, sizeof translated, nullptr, TextKind::Message);
        if (std::strcmp(translated, key_text) != 0) std::memcpy(buffer, translated, sizeof translated);
        return buffer;
    }
    translate_text(buffer, buffer, kCapacity, nullptr, TextKind::Message);
    return buffer;
}

}  // namespace mv
