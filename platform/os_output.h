// The OS seam for the files the packer writes: a new file under a unique
// name (an output's temporary, the copy of standard input), removed should
// a stop signal end the process before it is renamed into place; the mode a
// finished file gets; whether an open file is a given one; a key file made
// for its owner alone. Failures come back as the system's error code
// (os::error_reason gives its words). The POSIX backend implements these
// (platform/posix/os_output_posix.cpp); the Windows module writes no such files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace mv::os {

// Creates and opens for writing a file that did not exist, from a name that
// ends in "XXXXXX" (replaced in place by the unique part). Null with error
// set when it cannot be made. With remove_on_stop, the new file is watched
// as remove_on_stop_signal watches it from the moment it exists: a stop
// signal that comes while it is being made waits until it is watched.
std::FILE* create_unique_file(char* name_template, int& error, bool remove_on_stop = false);

// While a name is set, a stop signal (interrupt, terminate, hang-up) removes
// that file and ends the process by the signal; null stops it. The name is
// copied (at most 4095 bytes: a longer one is not watched).
void remove_on_stop_signal(const char* name);

// Gives an open file the permission bits a new file gets (0777 when
// executable, else 0666, less the creation mask). 0 or the error code.
int set_new_file_mode(std::FILE* file, bool executable);

// True when the open file is the file of that device and inode (as
// os::node_status gives them).
bool is_file(std::FILE* file, uint64_t device, uint64_t inode);

// Creates name, which must not exist, readable and writable by its owner
// alone (permission bits `mode`, the creation mask notwithstanding), writes
// the bytes and flushes them to the disk. 0, or the error code; created
// tells whether the file had been made (a failed write removes it again).
int write_new_private_file(const char* name, uint32_t mode, const void* data, size_t size, bool& created);

// Creates a folder (its parent must exist); an existing name is left as it
// is. 0 or the error code.
int create_folder_if_missing(const char* name);

// Copies the whole of standard input, unbuffered, into the open file
// (written through its descriptor, not its buffer). 0 or the error code.
int copy_standard_input(std::FILE* to);

}  // namespace mv::os
