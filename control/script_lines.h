// The installer script's text layer: cutting the archive comment into lines,
// splitting a command line at its first '=', expanding %NAME% references in
// values, cutting a value into comma-separated fields, and collecting the
// block of lines that follows a command.
//
// Every output has a fixed capacity and is never overrun: a line longer than
// kScriptLineSize - 1 bytes is cut there (the rest of that line is skipped),
// an expansion that would not fit stops at the capacity, and a block keeps at
// most kScriptBlockSize - 1 bytes (later lines of it are skipped without
// being copied). So a hostile script costs memory bounded by these sizes and
// time linear in its length per line read.
#pragma once
#include <cstddef>
#include <cstdint>

namespace mv {

inline constexpr size_t kScriptLineSize = 4096;
inline constexpr size_t kScriptBlockSize = 65536;
// Fields of a command value: a Shortcut has kind, source, folder,
// description, name, icon, and a seventh of our own ("terminal": the
// program runs in a terminal) that modules without it never read.
inline constexpr int kScriptFields = 7;

// A read position in the script text (not owned).
struct ScriptReader {
    const char* text = nullptr;
    size_t length = 0;
    size_t position = 0;
};

// Looks up an environment variable: true and its value when it is set.
using VariableLookup = bool (*)(const char* name, char* out, uint32_t capacity, void* context);

// Reads the next line into `out` (kScriptLineSize bytes) without its line end
// (CR LF, CR or LF). False at the end of the text.
bool read_script_line(ScriptReader& reader, char* out);

// Replaces every %NAME% whose variable is set by its value; names that are
// not set stay as written. The result never exceeds capacity - 1 bytes.
void expand_variables(const char* in, char* out, size_t capacity, VariableLookup lookup, void* context);

// One command line cut at its first '='.
struct ScriptCommand {
    char keyword[kScriptLineSize];  // before the first '=' (the whole line without one), not trimmed
    bool had_equals;
    char value[kScriptLineSize];    // after the '=', expanded; empty without '='
    char field[kScriptFields][kScriptLineSize];  // split, then expanded
};

// Reads the next command line: keyword, value (expanded through `lookup`)
// and the six fields of the value, each cut from the text as written and
// then expanded on its own. False at the end of the text.
bool read_script_command(ScriptReader& reader, ScriptCommand& out, VariableLookup lookup, void* context);

// Cuts one field off `input` into `out` (kScriptLineSize bytes) and returns
// the rest of the input, or nullptr when nothing is left. Commas outside
// double quotes separate fields; blanks after a comma are skipped; a quoted
// part loses its quotes; two double quotes give one (except as an empty
// quoted field); a double quote without a partner is an ordinary character.
const char* split_field(const char* input, char* out);

// Collects the block after the reader's position into `out`
// (kScriptBlockSize bytes): leading lines that begin with '{' are skipped,
// collection stops before a line that begins with '}' or at the end; each
// line loses its trailing spaces and gets CR LF. The reader is not moved.
// Returns the block's length.
size_t read_script_block(const ScriptReader& reader, char* out);

}  // namespace mv
