// The translation table stored inside the module file.
//
// Every text the module shows is a numbered message of the string table or a
// text of a dialog template (platform/message_text.h); both may be replaced
// by a table of
//   <8 lowercase hex digits>="<text>"
// lines behind the marker "***messages**" in the module file (before the
// archive). The key is the CRC-32 of a kind byte ('s' message, '$' window
// text), a context (dialog name) and the untranslated text. Loading a table
// installs `translate` as the texts' translation hook.
#pragma once
#include <cstdint>

#include "platform/message_text.h"
#include "ui/message_ids.h"

namespace mv {

// Fills the process-wide table from the module file (or from a file in the
// module's folder when the path has no folder part), decides the reading
// direction, and installs the table as the translation of every text. No
// table: texts stay untranslated; nothing is reported.
void load_translations(const char* path);

// Translation of text (out may be text itself); the text itself when there
// is no table or no entry. out has room for capacity bytes.
void translate(const char* text, char* out, int32_t capacity, const char* context, TextKind kind);

// The 8-hex-digit key of an entry (for tests and for the packer).
void translation_key(TextKind kind, const char* context, const char* text, char out[9]);

// Takes the table from memory (the text behind the marker, at most 64 KiB
// of it), as load_translations does from the module file (tests, fuzzing).
void load_translations_from(const char* table, int32_t size);

// Frees the table and takes the translation hook back (tests).
void unload_translations();

}  // namespace mv
