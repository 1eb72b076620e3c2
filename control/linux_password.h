// The password of encrypted entries given on the Linux module's command line:
// the first line of a file (--password-file) or an environment variable
// (--password-env), so an unattended run needs no prompt.
#pragma once
#include <cstdint>

#include "control/linux_options.h"

namespace mv {

enum class PasswordSourceResult { None, Taken, Failed };

// Reads the password named by the options into out (capacity bytes with the
// terminator; at most 127 bytes are a password). Failed, with the one line to
// show in error (never containing the password), when the file cannot be
// read, the variable is unset, or the password is empty or too long. The
// variable is removed from the environment once read, and from the first
// call on the process leaves no core file (platform/os_secrets.h).
PasswordSourceResult read_password_source(const LinuxOptions& options, char* out, int32_t capacity, char* error,
                                          int32_t error_capacity);

// True when the password file named by the options may be read by its group
// or others (a warning, as for keys of remote shells; the run goes on).
bool password_file_exposed(const LinuxOptions& options);

}  // namespace mv
