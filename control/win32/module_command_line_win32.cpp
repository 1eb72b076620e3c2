// The Windows module's command line: the tail after the module name and the
// silent switch.
#include <cstring>

#include "control/command_line.h"
#include "control/module_command_line.h"
#include "control/signature_check.h"
#include "control/sfx_context.h"
#include "platform/os.h"

namespace mv {

int32_t read_module_command_line(SfxContext& c) {
    CommandLine cl;
    parse_command_line(os::command_line(), cl);
    std::memcpy(c.command_tail, cl.tail, sizeof c.command_tail);
    if (cl.silent) {
        c.silent = 1;
        c.silent_switch = true;
    }
    if (!find_verify_switch(cl.tail, c.verify_key, sizeof c.verify_key)) c.verify_key[0] = 0;
    return -1;
}

int32_t run_without_installing(SfxContext&) { return -1; }

}  // namespace mv
