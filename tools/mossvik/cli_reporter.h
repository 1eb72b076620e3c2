// How the extraction driver speaks to the user of mossvik's reading commands
// (test, extract): its error lines go to standard error with the "mossvik:"
// prefix, its "Extracting" lines to standard output only with -v, its lines
// about the whole run (links pointing outside) unless -q, and its
// prompts (password, replace) to the terminal or standard input.
#pragma once

namespace mv::cli {

struct ReporterSettings {
    int verbosity = 0;              // -1 quiet, 0 normal, 1 verbose
    bool may_ask_password = false;  // a terminal is there to type one
};

// Installs the reporter as the run's reporter with these settings.
void install_cli_reporter(const ReporterSettings& settings);

// An encrypted entry or header met no password (none given, none asked).
bool password_was_missing();

}  // namespace mv::cli
