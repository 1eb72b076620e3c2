#include "extract/keep_responsive.h"

#include "control/sfx_context.h"
#include "extract/error_report.h"
#include "platform/os.h"
#include "ui/sfx_ui.h"

namespace mv {
namespace {
bool g_started = false;
uint32_t g_reference = 0;  // tick count of the first call, never renewed
}  // namespace

void keep_responsive() {
    uint32_t now = os::tick_count();
    if (!g_started) {
        g_started = true;
        g_reference = now;
    }
    if (now - g_reference <= 100) return;
    if (sfx().state != kStateRunning) {
        set_error(kExitUserBreak);
        fatal_exit(kExitUserBreak);
    }
    the_ui().pump_one_message();
}

}  // namespace mv
