/*
 * Holds the process-wide run state and error code, which are separate: later errors may change the
 * code, while the first stop code stays.
 */
#include "extract/run_state.h"

namespace mv {
namespace {
RunState g_run;             // process-wide
uint32_t g_error_code = 0;  // process-wide
}  // namespace

RunState& run_state() { return g_run; }

void set_error(int code) {
    uint32_t c = static_cast<uint32_t>(code);
    if (c == 1 || c == 255) {
        if (g_error_code == 0) g_error_code = c;
    } else if (c == 2) {
        if (g_error_code == 0 || g_error_code == 1) g_error_code = c;
    } else {
        g_error_code = c;
    }
}

int error_code() { return static_cast<int>(g_error_code); }
void reset_error() { g_error_code = 0; }

void stop_run(int code) {
    set_error(code);
    // After stop_run(2) and stop_run(5), stop_code is 2 but error_code() gives 5.
    if (g_run.stop_code == 0) g_run.stop_code = code;
}

}  // namespace mv
