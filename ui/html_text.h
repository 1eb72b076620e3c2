// The start and license texts: the test whether a text is HTML, the turning
// of a plain text into a small HTML document body, and the reduction of HTML
// to the plain text shown where no HTML view is available (the Windows
// fallback and the Linux terminal). Pure functions on ANSI byte strings.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace mv {

// True when a closing tag's "</" is followed by '>' within the next 18
// characters (offsets 2 to 19 from the '<').
bool looks_like_html(const char* text);

// Room a document buffer needs for a text of `length` bytes: the text may
// grow sixfold ("&nbsp;" for a space) plus the head and style elements.
inline size_t html_buffer_size(size_t length) { return 6 * length + 256; }

// Turns the zero-terminated text in `buffer` into HTML in place: a default
// style element first, then every CR LF pair as "<br>" (so a plain text
// keeps its lines), every space that follows a space as "&nbsp;"; all else
// is copied. The rest
// of the buffer is zero-filled. False (buffer unchanged) when the result and
// its terminator do not fit in `capacity`; html_buffer_size of the text's
// length always suffices.
bool text_to_html(char* buffer, size_t capacity);
// Length of what text_to_html makes of `text`.
size_t html_length(const char* text);

// Writes a code point in the narrow encoding of the text (at most 8 bytes);
// returns the byte count, 0 when the encoding has no such character.
using CodePointWriter = size_t (*)(uint32_t code, char* out);

// Plain text of an HTML text that reads like the page, written to `out` (at
// least strlen(text) + 1 bytes; the result is never longer than the text):
// - headings, paragraphs, lists and tables end their lines ("</p>", "</ul>"
//   and a heading's start give a blank line), "<br>" is a line break (never
//   more than one blank line in a row), a list item starts a line with "* ";
// - a link's target follows its text in parentheses (unless the text is the
//   target), an image shows its alt text in brackets;
// - style, script and title elements and comments go with their content;
// - in an HTML text, character references (named ones of the common set and
//   numeric ones) become characters, written by write_code where it is given
//   and in ASCII forms otherwise ("(c)", "-", "?"); a run of white space is
//   one space, none at a line's start or end, and the text ends at its last
//   character; references the table does not know stay as written;
// - in a plain text (looks_like_html false) line breaks stay and runs of
//   spaces collapse.
// Returns the length written.
size_t html_to_text(const char* text, char* out, CodePointWriter write_code = nullptr);
// The same for a terminal (the Linux module): characters in UTF-8, each line
// break written as LF alone, as a terminal and a file expect.
std::string html_to_text(const std::string& text);

// The document the HTML view is given for a start or license text, written
// into `buffer` (zero-filled first; html_buffer_size(strlen(text)) bytes
// suffice): "<html>", with `utf8_head` a head declaring UTF-8, then the text
// (when it starts, after spaces, with its own "<html>" tag, only what
// follows the tag; otherwise the whole text and a closing "</html>"); a
// plain text is then made HTML as a whole, so its style comes first. False
// when the buffer is too small.
bool build_document(const char* text, bool utf8_head, char* buffer, size_t capacity);

// Whether the document is written in UTF-8 on a system of this platform id
// and build number: everywhere but on the 9x family (platform id 1) before
// build 1998 (low 16 bits of the build number).
bool document_in_utf8(uint32_t platform_id, uint32_t build_number);

// Spoils the UTF-8 declaration of a document left in the ANSI code page
// ("charset=utf-8" becomes "charset=_tf-8").
void spoil_utf8_declaration(char* document);

// What a view without HTML shows for a start or license text: a plain text
// is made HTML first (so blank lines and repeated spaces count), then
// reduced to plain text.
std::string plain_text_view(const char* text);

}  // namespace mv
