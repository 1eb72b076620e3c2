// How the module reads its command line. The Windows module takes the tail
// after its name and the silent switch "-s" or "/s"; the Linux module takes
// GNU-style options (control/linux_options.h). Each backend folder of control/
// implements read_module_command_line; the build links the one of its system.
#pragma once
#include <cstdint>

namespace mv {

struct SfxContext;

// The arguments main received, kept for the backend that reads them.
void keep_program_arguments(int argc, char** argv);
int32_t program_argument_count();
const char* program_argument(int32_t index);  // 0 is the program itself

// Fills the context (tail, silent level, and on Linux the options' fields)
// from the command line. -1: go on with the run; otherwise the exit code to
// end with at once (after --help or --version, or a wrong option).
int32_t read_module_command_line(SfxContext& c);

// A run that installs nothing (--list, --check on Linux): its exit code, or
// -1 when the run is an installation.
int32_t run_without_installing(SfxContext& c);

}  // namespace mv
