// The installer actions the script asks for: running a program or document
// (Setup, Presetup), deleting old files in the destination (Delete), the
// temporary folder of the temporary mode, the saved destination (SavePath)
// and shortcuts (Shortcut). They work on the process's current folder, which
// after Install is the destination. They fail silently: a program that does
// not start or a shortcut that cannot be made is simply skipped.
//
// The pure parts (cutting a command into program and parameters, the saved
// value's name, the shortcut's target and link name, the mask check) are
// exposed for tests; the OS work goes through platform/os_actions.h.
#pragma once
#include <cstddef>

#include "control/script_lines.h"

namespace mv {

inline constexpr char kTempFolderPrefix[] = "UlvSFX";

// Appends the command-line tail (one space between, unless the tail begins
// with one). The result never exceeds capacity - 1 bytes.
void append_command_tail(char* command, size_t capacity, const char* tail);

// Cuts a command into its program and its parameters (both 4096-byte
// buffers). `slash_switches` lets a '/' after the name start the parameters
// (setup.exe/s), the Windows form; where '/' separates folders it is part of
// the name. `stored` receives the command from its start as it reads after
// the cut (a leading quote kept), the name of the second attempt.
void split_program_command(const char* command, bool slash_switches, char* file, char* parameters, char* stored);

// The saved value's name of a destination: ':', '\' and '/' become '%'.
void saved_value_name(const char* destination, char* out, size_t capacity);

// True when a Delete mask stays inside the current folder: no drive, no
// root, no ".." component.
bool is_confined_mask(const char* mask);

// True when a Delete mask in `folder` must stop at the first folder it
// matches: a wildcard at a drive or share root, or in a folder of fewer than
// four characters ("/" on Linux).
bool wildcard_stops_at_folders(const char* folder, const char* mask);

// A shortcut source cut into its target and arguments (4096-byte buffers).
// `exists` says whether a name names an existing file.
using ExistsCheck = bool (*)(const char* name, void* context);
void split_shortcut_source(const char* source, bool slash_switches, ExistsCheck exists, void* context,
                           char* target, char* arguments);

// The link file: `link_folder` (ending in a separator), then the name part
// of `name` or, when that is empty, of `source`, with ".lnk" unless it
// already ends so (letter case ignored).
void shortcut_link_file(const char* link_folder, const char* name, const char* source, char* out, size_t capacity);

// The actions.
void run_program(const char* command, bool presetup);
void delete_matching(const char* mask);
void temp_folder_name(char* out, size_t capacity);
// Install calls this after it made `destination` the current folder;
// `existed_before` tells whether the folder was there before Install.
void note_destination_entered(const char* destination, bool existed_before);
void remove_temp_folder();
void read_saved_destination(char* text, size_t capacity);
void save_destination(const char* destination);
// fields: those of the Shortcut command (kind, source, folder, description,
// name, icon, and "terminal" for a command-line program).
void make_shortcut(const char* const fields[kScriptFields]);

}  // namespace mv
