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
// read, the variable is unset, or the password is empty or too long.
PasswordSourceResult read_password_source(const LinuxOptions& options, char* out, int32_t capacity, char* error,
                                          int32_t error_capacity);

}  // namespace mv
