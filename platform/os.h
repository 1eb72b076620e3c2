// The OS seam: plain functions named after their job. platform/win32 calls
// the real Windows API; platform/posix is our own small layer with the same
// behaviour on Linux. Nothing above this header includes system headers.
//
// Names come in two forms: narrow (ANSI code page; UTF-8 on Linux) and wide
// (UTF-16). A wide name is used when it is given and not empty and the
// system is of the NT family; otherwise the narrow one.
#pragma once
#include <cstdint>

namespace mv::os {

using FileHandle = intptr_t;
inline constexpr FileHandle kInvalidHandle = -1;

enum class SeekOrigin : int { Begin = 0, Current = 1, End = 2 };

// Major version of the NT family, 0 on the 9x family (Linux reports 10).
int nt_version();

// Open files.
FileHandle open_file(const char* name, const char16_t* wide_name, bool for_update, bool share_write);
FileHandle create_file(const char* name, const char16_t* wide_name);
// Makes a new file only where the name is free; fails (and changes nothing)
// when anything stands there, a link included, or when create_file would
// fail. The handle is that of a new, empty disk file.
FileHandle create_new_file(const char* name, const char16_t* wide_name);
bool read_file(FileHandle h, void* buffer, uint32_t count, uint32_t* done);
bool write_file(FileHandle h, const void* buffer, uint32_t count, uint32_t* done);
bool seek_file(FileHandle h, int64_t offset, SeekOrigin origin);
bool tell_file(FileHandle h, int64_t* position);
bool close_file(FileHandle h);
bool set_end_of_file(FileHandle h);
// True where giving a new file of `size` bytes its final size before writing
// it pays (the system then reserves its space in one piece); false where
// setting the size reserves nothing and only costs calls.
bool presizing_pays(int64_t size);
bool is_device(FileHandle h);
// Size of an open disk file without moving its position; false for pipes,
// devices and failures (the caller then measures by seeking).
bool file_size(FileHandle h, int64_t* size);
// File times are 100-ns units since 1601-01-01 UTC; a null pointer leaves
// that time unchanged.
bool set_file_times(FileHandle h, const uint64_t* modification, const uint64_t* creation,
                    const uint64_t* access);

// Names.
inline constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;
inline constexpr uint32_t kAttrReadOnly = 0x01, kAttrHidden = 0x02, kAttrSystem = 0x04,
                          kAttrFolder = 0x10, kAttrArchive = 0x20;
uint32_t get_attributes(const char* name, const char16_t* wide_name);
bool set_attributes(const char* name, const char16_t* wide_name, uint32_t attributes);
// The same for a file still open for writing whose first bytes the caller
// has seen (lead: the first lead_size bytes as written): no re-open, no
// read. False where the system sets attributes only by name once the file
// is closed (Windows), when fewer of the first bytes are known than the file
// has, or on a failure: the caller then sets them by name.
bool set_open_file_attributes(FileHandle h, uint32_t attributes, const uint8_t* lead, uint32_t lead_size);
// 0 created; 2 path not found; 1 any other failure (e.g. it exists).
int create_folder(const char* name, const char16_t* wide_name);
bool delete_file(const char* name, const char16_t* wide_name);
bool remove_folder(const char* name);
bool move_file(const char* from, const char* to);
// Renames over an existing file of the new name, in one step where the
// system has one (Windows 9x: delete, then rename).
bool replace_file(const char* from, const char* to);
// True when the name is a file of its own: not a folder, not a link (none
// is followed), not one of several names of one file. Only such a file is
// renamed aside by an install.
bool is_plain_file(const char* name);
bool full_path(const char* name, char* out, uint32_t capacity);
// Sets the given times of a folder (null: unchanged).
bool set_folder_times(const char* name, const uint64_t* modification, const uint64_t* creation,
                      const uint64_t* access);

// Finding files by mask (name part may hold * and ?).
struct FoundEntry {
    char name[1024];           // found name only (no folder)
    char16_t wide_name[1024];  // the same in UTF-16
    char short_name[16];       // 8.3 alias, or empty
    uint64_t size;
    uint32_t attributes;
    uint64_t creation_time, access_time, write_time;  // UTC file times
};
using FindHandle = intptr_t;
inline constexpr FindHandle kInvalidFind = -1;
FindHandle find_first(const char* mask, const char16_t* wide_mask, FoundEntry* out);
bool find_next(FindHandle h, FoundEntry* out);
void find_close(FindHandle h);

// Process.
uint32_t tick_count();  // milliseconds
void sleep_ms(uint32_t ms);
bool module_path(char* out, uint32_t capacity);
const char* command_line();  // the raw command line, module name first
bool set_environment(const char* name, const char* value);
bool get_environment(const char* name, char* out, uint32_t capacity);
bool current_folder(char* out, uint32_t capacity);
bool set_current_folder(const char* name, const char16_t* wide_name);
bool temp_folder(char* out, uint32_t capacity);  // ends with a separator
[[noreturn]] void exit_process(int code);

// Module resources: the string table (length of the text, 0 when the id has
// none) and whether a dialog resource of that name exists.
int32_t load_string_resource(int id, char* out, int32_t capacity);
bool has_dialog_resource(const char* name);
// For a text that has a form of its own here (the terminal forms of Linux):
// the Windows module's text of that id, whose key a translation table made
// for the Windows module uses. 0 (nothing) where the texts are the same.
int32_t load_translation_key_text(int id, char* out, int32_t capacity);

// Native path separator of this system ('\\' on Windows, '/' on Linux).
char native_separator();

// Links. Once set_current_folder has entered a folder (the destination),
// names beneath it (relative ones, and absolute ones inside it) are resolved
// without links: an operation whose way down passes a link (symbolic link,
// junction or other reparse point) or ".." fails, and the last component is
// never followed (create_file replaces a link standing in the file's place).
// True when the name itself is such a link (dangling ones included).
bool is_link(const char* name, const char16_t* wide_name);

// Identity of a file on its system (device and inode; volume serial and file
// index), to tell whether two names are one file without comparing names.
// file_identity does not follow a link at the last component.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t index = 0;
};
inline bool same_identity(const FileIdentity& a, const FileIdentity& b) {
    return a.volume == b.volume && a.index == b.index;
}
bool file_identity(const char* name, const char16_t* wide_name, FileIdentity* out);
bool handle_identity(FileHandle h, FileIdentity* out);

}  // namespace mv::os
