// Process entry of the module.
#include "control/start_flow.h"

int main() { mv::sfx_main(); }
