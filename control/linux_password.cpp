/*
 * Fetches the password for a run without a prompt, from a file or an environment variable, and
 * keeps the extra copies short-lived. Either source ends up in one stack buffer, from which
 * first_line cuts the password into the caller's out; that buffer is wiped before the outcome is
 * judged. Each failure returns Failed with a line in error built from fixed text and at most the
 * option's own value.
 */
#include "control/linux_password.h"

#include <cstdio>
#include <cstring>

#include "crypt/secure_wipe.h"
#include "platform/os.h"
#include "platform/os_secrets.h"

namespace mv {
namespace {

constexpr int32_t kLongestPassword = 127;

// snprintf cuts a message that is too long and still ends it with a zero byte; with no room at
// all, error is left untouched.
void say(char* error, int32_t capacity, const char* what, const char* name) {
    if (capacity > 0) std::snprintf(error, static_cast<size_t>(capacity), "%s%s", what, name);
}

// The first line of text, without its line end, into out; false when it is
// longer than a password may be.
bool first_line(const char* text, size_t length, char* out, int32_t capacity) {
    size_t n = 0;
    while (n < length && text[n] != '\n' && text[n] != 0) ++n;
    if (n > 0 && text[n - 1] == '\r') --n;
    // With 127 characters and "\r\n", n is 128 at the line feed and 127 once the carriage return
    // is dropped, so it passes; 128 characters before the line end are refused. The second test
    // keeps one byte of out for the terminator. A refusal leaves out unwritten.
    if (n > static_cast<size_t>(kLongestPassword) || n + 1 > static_cast<size_t>(capacity)) return false;
    std::memcpy(out, text, n);
    out[n] = 0;
    return true;
}

}  // namespace

PasswordSourceResult read_password_source(const LinuxOptions& options, char* out, int32_t capacity, char* error,
                                          int32_t error_capacity) {
    if (capacity > 0) out[0] = 0;
    if (error_capacity > 0) error[0] = 0;
    if (!options.password_file[0] && !options.password_env[0]) return PasswordSourceResult::None;
    // Comes before either source is read, so no copy of the password exists yet at this point.
    os::keep_out_of_dumps();
    // One line more than a password can hold tells "too long" from "fits".
    char buffer[kLongestPassword + 3];
    size_t length = 0;
    // The file wins when both options are given; the variable is then neither read nor removed.
    if (options.password_file[0]) {
        os::FileHandle h = os::open_file(options.password_file, nullptr, false, true);
        if (h == os::kInvalidHandle) {
            say(error, error_capacity, "cannot read the password file ", options.password_file);
            return PasswordSourceResult::Failed;
        }
        uint32_t done = 0;
        bool ok = os::read_file(h, buffer, sizeof buffer, &done);
        os::close_file(h);
        if (!ok) {
            secure_wipe(buffer, sizeof buffer);
            say(error, error_capacity, "cannot read the password file ", options.password_file);
            return PasswordSourceResult::Failed;
        }
        length = done;
    } else {
        // The value is copied straight from the environment; no other copy stays.
        char value[kLongestPassword + 3];
        bool got = os::get_environment(options.password_env, value, sizeof value);
        // Read once, then gone: programs the script starts never see it.
        os::remove_environment(options.password_env);
        // Tested only after the removal, so a value that could not be taken is gone from the
        // environment too.
        if (!got) {
            secure_wipe(value, sizeof value);
            say(error, error_capacity, "the password variable is unset or too long: ", options.password_env);
            return PasswordSourceResult::Failed;
        }
        length = std::strlen(value);
        std::memcpy(buffer, value, length);
        secure_wipe(value, sizeof value);
    }
    bool fits = first_line(buffer, length, out, capacity);
    secure_wipe(buffer, sizeof buffer);
    if (!fits) {
        if (capacity > 0) secure_wipe(out, static_cast<size_t>(capacity));
        say(error, error_capacity, "the password is longer than 127 bytes", "");
        return PasswordSourceResult::Failed;
    }
    // Reached only when first_line succeeded, so out holds at least its terminator. A file that is
    // empty or begins with a line end stops here.
    if (!out[0]) {
        say(error, error_capacity, "the password is empty", "");
        return PasswordSourceResult::Failed;
    }
    return PasswordSourceResult::Taken;
}

bool password_file_exposed(const LinuxOptions& options) {
    return options.password_file[0] && os::readable_by_others(options.password_file);
}

}  // namespace mv
