#include "extract/run_state.h"

namespace mv {
namespace {
RunState g_run;             // process-wide
int32_t g_error_code = 0;   // process-wide
}  // namespace

RunState& run_state() { return g_run; }

void set_error(int code) {
    if (code == kExitWarning || code == kExitUserBreak) {
        if (g_error_code == kExitSuccess) g_error_code = code;
    } else if (code == kExitFatal) {
        if (g_error_code == kExitSuccess || g_error_code == kExitWarning) g_error_code = code;
    } else {
        g_error_code = code;
    }
}

int error_code() { return g_error_code; }
void reset_error() { g_error_code = kExitSuccess; }

void stop_run(int code) {
    set_error(code);
    // After stop_run(2) and stop_run(5), stop_code is 2 but error_code() gives 5.
    if (g_run.stop_code == 0) g_run.stop_code = code;
}

}  // namespace mv
