// Keeping the password out of the places it could leak to from the process:
// core files and crash dumps, the environment programs started later
// receive, and a password file others may read.
#pragma once
#include <cstdint>
#include <cstdio>

namespace mv::os {

// From now on the process leaves no core file or crash dump. Linux: not
// dumpable (which also keeps other processes of the user from reading its
// memory) and a core size of 0, which started programs get back as it was;
// Windows: a fault raises no error report (which would write a dump).
// Called before a password is first held; later calls do nothing.
void keep_out_of_dumps();
// The soft core limit as it was before keep_out_of_dumps, for a child
// between fork and exec (Linux; nothing elsewhere).
void restore_child_core_limit();
// Removes an environment variable; its value is overwritten in place first,
// so the environment the process started with no longer holds it either.
void remove_environment(const char* name);
// True when the file's permissions let its group or others read it (Linux;
// false where permissions do not say so).
bool readable_by_others(const char* name);

// Shows the prompt (show(prompt, context) writes it where the caller asks its
// questions; a null show shows nothing) and reads one line from `in` into out (capacity bytes with
// the terminator), without its line end; a longer line is cut and too_long
// set. When `in` is a terminal its echo is off, from before the prompt is
// shown until the line is read (the line break after it is the caller's),
// and an interrupt meanwhile gives the echo back before the process ends.
// False at the end of input with nothing read. The Linux programs' terminal
// prompts (the packer, the terminal UI); the Windows module asks in a
// dialog, and its backend has no definition.
bool read_hidden_line(std::FILE* in, const char* prompt, void (*show)(const char* prompt, void* context), void* context,
                      char* out, int32_t capacity, bool& too_long);

}  // namespace mv::os
