// Names and texts for display: a name from an archive may hold control
// characters (escape sequences that rewrite the terminal line or set its
// title, line breaks that forge lines of the information log). Shown text
// goes through escape_controls, which writes each such character as <XX>
// (its code in hex; '<' and '>' cannot occur in a file name, so the escape
// cannot be taken for a part of one). The names on disk are not changed.
#pragma once
#include <cstddef>

namespace mv {

// Control characters: bytes 0x00-0x1F and 0x7F, and in UTF-8 text also the
// C1 controls U+0080..U+009F (bytes C2 80..C2 9F), which terminals obey too.
bool has_controls(const char* text, bool utf8);

// Copies text into out (capacity bytes, always terminated) with every control
// character written as <XX> (C1 controls as their code point, <9B>). The copy
// is cut before an escape or character that would not fit whole. Returns the
// length written.
size_t escape_controls(const char* text, char* out, size_t capacity, bool utf8);

}  // namespace mv
