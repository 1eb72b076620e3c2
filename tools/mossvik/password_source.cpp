// The terminal prompt talks to /dev/tty, not to standard input and output,
// so it works while those are redirected and keeps the typed text out of
// pipes; the line is read with echo off (os::read_hidden_line), which is
// restored afterwards, also when an interrupt ends the program meanwhile.
// Typed, file and variable values are copied straight into the caller's
// buffer: no std::string ever holds a password, so nothing is left behind
// in freed memory.
#include "password_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypt/secure_wipe.h"
#include "platform/os_secrets.h"

namespace mv::cli {
namespace {

// One byte of the buffer is kept for the terminating zero, which leaves 127 for the password.
constexpr int kMaxPassword = kPasswordCapacity - 1;

// One line from fd into out without its line end (empty at the end of
// input); too_long when it did not fit.
void read_line_fd(int fd, char* out, bool& too_long) {
    // Reading one byte at a time avoids a stdio buffer that would keep a copy of the password, and
    // takes nothing beyond the line end.
    int n = 0;
    too_long = false;
    for (;;) {
        char c;
        ssize_t got = ::read(fd, &c, 1);
        if (got <= 0) break;
        if (c == '\n') break;
        // A line that is too long is still read to its end, but the extra bytes are dropped and
        // only the flag records them.
        if (n < kMaxPassword)
            out[n++] = c;
        else
            too_long = true;
        c = 0;
    }
    // Files with Windows line ends leave a carriage return: "abc\r\n" gives "abc".
    if (n > 0 && out[n - 1] == '\r') --n;
    out[n] = 0;
}

bool prompt_tty(const char* prompt, char* out, bool& too_long) {
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY);
    std::FILE* tty = fd >= 0 ? fdopen(fd, "r") : nullptr;
    if (!tty) {
        if (fd >= 0) ::close(fd);
        std::fputs("mossvik: --password needs a terminal; use --password-file or --password-env\n", stderr);
        return false;
    }
    // Unbuffered: the typed line goes straight into out, and no buffer the
    // stream frees afterwards holds it.
    std::setvbuf(tty, nullptr, _IONBF, 0);
    auto show = [](const char* text, void* tty_fd) {
        ssize_t ignored = ::write(*static_cast<int*>(tty_fd), text, std::strlen(text));
        (void)ignored;
    };
    os::read_hidden_line(tty, prompt, show, &fd, out, kPasswordCapacity, too_long);
    ssize_t ignored = ::write(fd, "\n", 1);
    (void)ignored;
    std::fclose(tty);
    return true;
}

bool from_file(const std::string& path, char* out, bool& too_long) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        std::fprintf(stderr, "mossvik: cannot read the password file %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    // Only the first line counts, so a file may hold notes below the password.
    read_line_fd(fd, out, too_long);
    ::close(fd);
    return true;
}

bool from_env(const std::string& name, char* out, bool& too_long) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) {
        std::fprintf(stderr, "mossvik: the environment variable %s is not set\n", name.c_str());
        return false;
    }
    size_t n = std::strlen(value);
    too_long = n > static_cast<size_t>(kMaxPassword);
    // The copy is cut to fit the caller's buffer, and too_long makes read_password reject the
    // result. Unlike a file, the value is taken whole, line ends included.
    if (too_long) n = kMaxPassword;
    std::memcpy(out, value, n);
    out[n] = 0;
    return true;
}

}  // namespace

int take_password_option(int argc, char** argv, int& i, PasswordOptions& o) {
    const char* a = argv[i];
    const bool with_file = std::strcmp(a, "--password-file") == 0;
    const bool with_env = std::strcmp(a, "--password-env") == 0;
    // Handled before the check for a second source, so it combines with any of them in either
    // order.
    if (std::strcmp(a, "--encrypt-headers") == 0) {
        o.encrypt_headers = true;
        return 1;
    }
    if (std::strcmp(a, "--password") != 0 && !with_file && !with_env) return 0;
    if (o.source != PasswordOptions::Source::None) {
        std::fputs("mossvik: give one of --password, --password-file and --password-env\n", stderr);
        return -1;
    }
    if (!with_file && !with_env) {
        o.source = PasswordOptions::Source::Prompt;
        return 1;
    }
    // The value is checked before source and i change, so a missing one leaves both as they were.
    if (i + 1 >= argc) {
        std::fprintf(stderr, "mossvik: %s needs a value\n", a);
        return -1;
    }
    o.source = with_file ? PasswordOptions::Source::File : PasswordOptions::Source::Env;
    o.argument = argv[++i];
    return 1;
}

bool check_password_options(const PasswordOptions& o, bool making_archive) {
    if (o.encrypt_headers && !making_archive) {
        std::fputs("mossvik: --encrypt-headers applies to create and sfx\n", stderr);
        return false;
    }
    if (o.encrypt_headers && o.source == PasswordOptions::Source::None) {
        std::fputs("mossvik: --encrypt-headers needs a password (--password, --password-file or --password-env)\n",
                   stderr);
        return false;
    }
    return true;
}

// Each source fills out and reports success and excess length separately, and the common checks at
// the end judge both. Source None fails without a message, so callers test for it first.
bool read_password(const PasswordOptions& o, bool confirm, char* out) {
    out[0] = 0;
    bool too_long = false;
    bool ok = false;
    switch (o.source) {
        case PasswordOptions::Source::None:
            return false;
        case PasswordOptions::Source::Prompt:
            ok = prompt_tty("Password: ", out, too_long);
            // The second prompt is skipped when the first answer is empty or too long, as the
            // checks below reject it anyway.
            if (ok && confirm && out[0] && !too_long) {
                char again[kPasswordCapacity];
                bool again_long = false;
                ok = prompt_tty("Password again: ", again, again_long);
                // again_long is needed because the second answer is cut at 127 bytes. A 127-byte
                // password repeated with three extra characters would otherwise compare equal.
                if (ok && (again_long || std::strcmp(out, again) != 0)) {
                    std::fputs("mossvik: the passwords differ\n", stderr);
                    secure_wipe(again, sizeof again);
                    secure_wipe(out, kPasswordCapacity);
                    return false;
                }
                secure_wipe(again, sizeof again);
            }
            break;
        case PasswordOptions::Source::File:
            ok = from_file(o.argument, out, too_long);
            break;
        case PasswordOptions::Source::Env:
            ok = from_env(o.argument, out, too_long);
            break;
    }
    if (ok && too_long) {
        std::fprintf(stderr, "mossvik: the password is longer than %d bytes\n", kMaxPassword);
        ok = false;
    } else if (ok && out[0] == 0) {
        std::fputs("mossvik: the password is empty\n", stderr);
        ok = false;
    }
    // A failed read may have left part of a password in the buffer, so the whole buffer is wiped,
    // not just its first byte.
    if (!ok) secure_wipe(out, kPasswordCapacity);
    return ok;
}

}  // namespace mv::cli
