#include "extract/keep_responsive.h"

#include "extract/error_report.h"
#include "platform/os.h"
#include "platform/os_signals.h"

namespace mv {
namespace {
// Process-wide: the 100 ms count from the first call is never renewed.
constexpr uint32_t kQuietMilliseconds = 100;
bool g_started = false;
uint32_t g_reference = 0;
}  // namespace

bool keep_responsive() {
    if (run_stopped()) return false;
    // A break signal stops the run as Cancel does, at once.
    if (os::break_signal_received()) {
        run_state().state = kStateStopRequested;
        stop_run(kExitUserBreak);
        return false;
    }
    uint32_t now = os::tick_count();
    if (!g_started) {
        g_started = true;
        g_reference = now;
    }
    if (now - g_reference <= kQuietMilliseconds) return true;
    if (stop_requested()) {
        stop_run(kExitUserBreak);
        return false;
    }
    run_reporter().pump_one_message();
    return true;
}

}  // namespace mv
