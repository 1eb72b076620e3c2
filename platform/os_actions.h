// The OS seam of the installer actions: starting programs and documents and
// waiting for them, deleting folder trees, delete-at-reboot, the saved
// destinations and the program-files folder, the folders shortcuts go to,
// shortcuts themselves, and the shell's folder-changed notice.
// platform/win32 uses the shell, the registry and the shell-link object;
// platform/posix has our own forms of the same effects.
#pragma once
#include <cstdint>

namespace mv::os {

using ProcessHandle = intptr_t;
inline constexpr ProcessHandle kNoProcess = 0;

// Starts `file` with `parameters` (may be empty): a program is run, a
// document is opened with its associated program; `verb` is null for the
// default action or e.g. "Install". Environment references in the file name
// are expanded. With `system_error_dialogs` false the system shows no error
// box of its own. True when it started; *process is then the new process
// (kNoProcess when the system handed the document to a running program).
bool start_program(const char* file, const char* parameters, const char* verb, bool system_error_dialogs,
                   ProcessHandle* process);
// Waits up to `ms` for the new process to be ready for user input.
void wait_for_input_idle(ProcessHandle process, uint32_t ms);
// Waits up to `ms` for the process to end; true when it has ended.
bool wait_for_process(ProcessHandle process, uint32_t ms);
// Waits up to `ms` for the process and every process it started (those that
// are still running) to end; true when all have ended. Where the system
// cannot follow a process's children, the same as wait_for_process.
bool wait_for_process_tree(ProcessHandle process, uint32_t ms);
void close_process(ProcessHandle process);
// The exit code of a process that has ended (waited for, as long as it takes,
// when it has not); false when the system cannot tell it (no process, or a
// program ended by a signal).
bool process_exit_code(ProcessHandle process, int32_t* code);
// True when the file is a program the system runs itself (no document
// hand-off to another program that may still be starting).
bool is_program_file(const char* name);
// Takes one pending window message of this thread off the queue without
// dispatching it (nothing on a system without a window queue).
void discard_one_message();

// Deletes a folder and everything in it, without confirmation or progress
// display. Never follows a link out of the tree. True when it is gone.
bool delete_tree(const char* folder);
// True when the name is a symbolic link or another redirection of the file
// system (a reparse point on Windows), not followed.
bool is_redirection(const char* name);
// Marks a file for deletion when the system next starts.
bool delete_at_reboot(const char* name);
// Marks a folder and everything in it for deletion when the system next
// starts (false where the system has no such deletion, or a mark failed).
bool delete_tree_at_reboot(const char* folder);

// The folder programs are installed under (a trailing separator is
// optional).
bool program_files_folder(char* out, uint32_t capacity);
// The saved destinations of this user: one text per value name.
bool read_saved_destination(const char* value_name, char* out, uint32_t capacity);
bool write_saved_destination(const char* value_name, const char* data);

// Where a shortcut of each kind goes.
enum class ShortcutPlace { Programs, StartMenu, Startup, Desktop };
bool shortcut_folder(ShortcutPlace place, char* out, uint32_t capacity);

struct ShortcutRequest {
    const char* link_file;          // full name; ends in ".lnk"
    const char* target;             // full path of the program or document
    const char* arguments;          // may be empty
    const char* description;        // may be empty
    const char* icon;               // may be empty
    const char* working_folder;     // may be empty
    bool in_terminal;               // a command-line program: run it in a terminal (where the system can say so)
};
bool create_shortcut(const ShortcutRequest& request);
// Tells the shell that the folder's contents changed.
void notify_folder_changed(const char* folder);

}  // namespace mv::os
