// The module's texts: the string table's messages by id, and the one hook
// through which a translation table (installed by the flow when it reads one
// from the module file) replaces any message or dialog text. Without a hook,
// every text is the string table's or the dialog's own, read left to right.
#pragma once
#include <cstdint>

namespace mv {

// A translation key starts with the kind of text: a string-table message or
// a dialog's window text.
enum class TextKind : char { Message = 's', WindowText = '$' };

// Puts the translation of `text` (of that kind; context: the dialog's
// resource name, or null) into out (capacity bytes; out may be text itself),
// or the text itself when it has none.
using TextTranslator = void (*)(const char* text, char* out, int32_t capacity, const char* context, TextKind kind);

// Installs the translation hook and the reading direction of its texts; a
// null translator takes both back.
void set_text_translator(TextTranslator translator, bool right_to_left);

// The translation of a text through the hook (the text itself without one).
void translate_text(const char* text, char* out, int32_t capacity, const char* context, TextKind kind);

// Dialogs are laid out right to left.
bool texts_right_to_left();

// Translated message `id` in one of 8 rotating 256-byte buffers (empty when
// the id has no text); valid until 8 further requests.
const char* message_text(int id);

}  // namespace mv
