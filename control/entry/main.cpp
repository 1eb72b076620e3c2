// Process entry of the module. Library search is restricted to the system
// folder before anything else can load a library.
#include "control/start_flow.h"
#include "platform/dll_safety.h"

int main() {
    mv::harden_dll_search();
    mv::sfx_main();
}
