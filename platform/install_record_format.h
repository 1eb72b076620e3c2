// The install record's text form: one line per thing an install did, so a
// stopped or crashed install can be taken back and an uninstaller knows what
// to remove. Shared by the module (which writes and reads it) and the packer
// (`mossvik uninstall-info`). docs/install-record.md describes the format.
//
//   mossvik-install 1              first line: the format and its version
//   status running|complete
//   destination <path>
//   title <text>                   the name the uninstaller shows
//   D <folder>                     a folder this install made
//   C <file>                       a file it is creating (running record)
//   R <aside> <file>               an existing file set aside under <aside>
//   F <size> <crc> <file>          a file it wrote: size, CRC-32 (8 hex digits)
//   X <file>                       that file replaced one that was there
//   L <file>                       a shortcut (launcher file) it made
//   S <name> <data>                a saved destination it set
//   G <root> <key> <value>         a registry value it set (root HKCU/HKLM)
//   U <file>                       the uninstaller it left
//
// Fields are separated by one space; in every field '%', space and bytes
// below 32 are written as %XX, so any name survives the round trip. Names
// inside the destination are relative to it; others are full.
#pragma once
#include <cstddef>
#include <cstdint>

namespace mv {

inline constexpr const char* kRecordMagic = "mossvik-install";
inline constexpr int kRecordVersion = 1;
// The record of a finished install, and the one being written while it runs.
inline constexpr const char* kRecordName = ".mossvik-install";
inline constexpr const char* kRunningRecordName = ".mossvik-install.running";
inline constexpr const char* kNewRecordName = ".mossvik-install.new";
// A replaced file waits under its own name with this ending until the install
// is finished (a number is added when that name is taken).
inline constexpr const char* kAsideSuffix = ".mossvik-old";

inline constexpr int kRecordFields = 4;
inline constexpr size_t kRecordFieldSize = 1024;

struct RecordLine {
    char kind = 0;  // 'D', 'C', 'R', 'F', 'X', 'L', 'S', 'G', 'U'; 'H' for a header line
    char word[32] = {};  // header lines: the key ("status", "destination", ...)
    int fields = 0;
    char field[kRecordFields][kRecordFieldSize] = {};
};

// Appends `text` to out (NUL-terminated, at most capacity bytes in all) with
// the field escapes; false when it does not fit.
bool escape_record_field(const char* text, char* out, size_t capacity);
// Builds one line: the kind letter (or header word) and up to four fields,
// ending in LF. False when it does not fit.
bool format_record_line(const char* head, const char* const* fields, int count, char* out, size_t capacity);
// Parses one line (without its LF). False for a line of no known form.
bool parse_record_line(const char* line, size_t length, RecordLine& out);
// True when the text begins with the record's first line of a version this
// build reads.
bool is_record_text(const char* text, size_t length);

// Walks the lines of a whole record text: calls `visit` for each line that
// parses, after the first. False when the text is not a record, or when the
// memory for one line could not be had.
bool for_each_record_line(const char* text, size_t length, void (*visit)(const RecordLine&, void*), void* context);

// Sorts n items in place by `before` (true when a goes before b): a small
// shell sort, where the C library's sort would weigh more in the module.
// Items are swapped in place: it needs no memory of its own, so it cannot
// fail.
void sort_items(void* items, size_t n, size_t size, bool (*before)(const void* a, const void* b));

// Reads a whole record file (at most 64 MiB) into an owned, terminated
// buffer of *length + 1 bytes (give it back with release_record_text); null
// when it cannot be read or the memory for it could not be had (then
// *no_memory, when given, is set).
char* read_record_file(const char* name, size_t* length, bool* no_memory = nullptr);
void release_record_text(char* text, size_t length);

}  // namespace mv
