#include "control/module_command_line.h"

namespace mv {
namespace {

// The process's own arguments: process-wide by nature.
int g_argc = 0;
char** g_argv = nullptr;

}  // namespace

void keep_program_arguments(int argc, char** argv) {
    g_argc = argc;
    g_argv = argv;
}

int32_t program_argument_count() { return g_argc; }

const char* program_argument(int32_t index) {
    return index >= 0 && index < g_argc && g_argv ? g_argv[index] : nullptr;
}

}  // namespace mv
