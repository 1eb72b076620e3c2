// The OS seam for the packer's terminal: whether a standard stream is a
// terminal (no archive is written to one, no question asked of a pipe), and
// how wide it is (the progress line fits it). The POSIX backend implements
// these (platform/posix/os_terminal_posix.cpp); the Windows module has its own
// windows and needs neither.
#pragma once
#include <cstdint>
#include <cstdio>

namespace mv::os {

bool is_terminal(std::FILE* stream);

// The terminal's width in columns, 0 when the stream is no terminal or the
// width cannot be had.
int32_t terminal_columns(std::FILE* stream);

}  // namespace mv::os
