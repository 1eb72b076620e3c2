// Where mossvik takes an archive password from: typed on the terminal (asked
// twice when making an archive, echo off), the first line of a file, or an
// environment variable, the last two for scripted builds. The password lives
// only in a caller's fixed buffer, which the caller wipes; no message ever
// contains it.
#pragma once
#include <string>

namespace mv::cli {

// Capacity of a password buffer: 127 bytes and the terminator, what the
// module's prompt and extraction request hold.
inline constexpr int kPasswordCapacity = 128;

struct PasswordOptions {
    enum class Source { None, Prompt, File, Env };
    Source source = Source::None;
    std::string argument;          // the file's path or the variable's name
    bool encrypt_headers = false;  // --encrypt-headers
};

// Takes argv[i] when it is one of --password, --password-file FILE,
// --password-env NAME or --encrypt-headers, with its value (i then points at
// the last argument used). 1: taken; 0: not a password option; -1: bad use,
// reported on stderr.
int take_password_option(int argc, char** argv, int& i, PasswordOptions& o);

// Checks the combination for a command: --encrypt-headers needs a password
// source and applies to making archives only. False with a message.
bool check_password_options(const PasswordOptions& o, bool making_archive);

// Reads the password into out (kPasswordCapacity bytes, zero-terminated).
// With confirm the terminal asks twice and both must agree. False, with a
// message on stderr and out emptied, when there is none, it is empty, longer
// than 127 bytes, or cannot be read.
bool read_password(const PasswordOptions& o, bool confirm, char* out);

}  // namespace mv::cli
