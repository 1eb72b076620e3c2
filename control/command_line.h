// The module's command line: the tail after the module name (passed on to
// the setup programs) and the silent switch "-s" / "/s".
#pragma once
#include <cstdint>

namespace mv {

struct CommandLine {
    char tail[1024];
    bool silent;  // the switch was given
};

// Parses a raw command line (module name first, possibly quoted).
void parse_command_line(const char* raw, CommandLine& out);

}  // namespace mv
