// The user-interface backend of mossvik's reading commands (test, extract):
// the extraction driver's error lines go to standard error with the
// "mossvik:" prefix, its "Extracting" lines to standard output only with -v,
// and its prompts (password, replace) to the terminal. Nothing of the start
// dialog is ever shown: mossvik runs no installer script.
#pragma once

namespace mv::cli {

struct UiSettings {
    int verbosity = 0;          // -1 quiet, 0 normal, 1 verbose
    bool may_ask_password = false;  // a terminal is there to type one
};

void configure_ui(const UiSettings& settings);

// An encrypted entry met no password (none given, no terminal to ask).
bool password_was_missing();
// The error lines written so far.
int ui_error_lines();

}  // namespace mv::cli
