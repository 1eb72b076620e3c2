// Pure text helpers of the terminal UI: the colour decision, the progress
// line fitted to the terminal's width, the closing line of a run and the
// home-folder expansion of typed paths.
#pragma once
#include <cstdint>
#include <string>

namespace mv {

// Colour only on a terminal whose type is known and not "dumb", when
// NO_COLOR is unset or empty and --no-color was not given.
bool colour_allowed(bool is_terminal, const char* term, const char* no_color, bool no_color_option);

// "[#####.....]  42% name" in at most width - 1 columns (the last column is
// left free, so no terminal wraps the line); the bar shrinks first, then the
// name is cut at the front with "..." (UTF-8 characters count as one column).
// A width too small for any bar gives the percentage alone.
std::string progress_line(int32_t percent, const char* name, int32_t width);

// "7,962 files, 131 MB into /opt/x in 1.3 s".
std::string closing_line(uint64_t files, uint64_t bytes, const char* destination, uint32_t milliseconds);

// "~" and "~/..." expanded with the given home folder; any other text is
// copied. False when the result does not fit or home is needed but empty.
bool expand_home(const char* path, const char* home, char* out, int32_t capacity);

// Text broken at spaces into lines of at most width - 1 characters; a long
// line continues under its own text (under the text of a "* " item). A word
// longer than a line is cut. Line breaks of the text stay.
std::string wrap_text(const std::string& text, int32_t width);

// The text with every control character (escape sequences included) shown as
// '?', so names from an archive cannot steer the terminal; line breaks and
// tabs stay when asked.
std::string printable(const std::string& text, bool keep_line_breaks);

// Number of characters (not bytes) of a UTF-8 text.
int32_t text_columns(const std::string& text);

}  // namespace mv
