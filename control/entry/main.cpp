// Process entry of the module. Library search is restricted to the system
// folder before anything else can load a library.
#include "control/module_command_line.h"
#include "control/start_flow.h"
#include "platform/dll_safety.h"

int main(int argc, char** argv) {
    mv::harden_dll_search();
    mv::keep_program_arguments(argc, argv);
    mv::sfx_main();
}
