// The Windows module's command line: the tail after the module name, the
// silent switch (a silent run never waits for a person), and the installer
// switches /D=, /log= and /overwrite= (control/installer_switches.h).
#include <cstring>

#include "control/command_line.h"
#include "control/info_log.h"
#include "control/installer_switches.h"
#include "control/module_command_line.h"
#include "control/signature_check.h"
#include "control/sfx_context.h"
#include "platform/os.h"

namespace mv {

int32_t read_module_command_line(SfxContext& c) {
    CommandLine cl;
    parse_command_line(os::command_line(), cl);
    InstallerSwitches switches;
    take_installer_switches(cl.tail, switches);
    std::memcpy(c.command_tail, cl.tail, sizeof c.command_tail);
    if (cl.silent) {
        // The switch stays in the tail: the Setup program hears it too.
        c.silent = 1;
        c.silent_switch = true;
        c.unattended = true;
    }
    if (!find_verify_switch(cl.tail, c.verify_key, sizeof c.verify_key)) c.verify_key[0] = 0;
    std::memcpy(c.target, switches.destination, sizeof c.target);
    c.command_overwrite = switches.overwrite;
    c.relaunched = switches.relaunched;
    if (switches.log_file[0]) open_info_log_at(switches.log_file);
    return -1;
}

int32_t run_without_installing(SfxContext&) { return -1; }

}  // namespace mv
