// Linux side of the break signals: the handler only stores into flags of
// sig_atomic_t, or ends the process with _exit, both safe in a handler.
#include "platform/os_signals.h"

#include <signal.h>
#include <string.h>
#include <unistd.h>

namespace mv::os {
namespace {

volatile sig_atomic_t g_received = 0;
volatile sig_atomic_t g_deferred = 0;

void on_break(int) {
    // A second signal while the run is still winding down ends it at once.
    if (!g_deferred || g_received) _exit(255);
    g_received = 1;
}

}  // namespace

void catch_break_signals() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_break;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a prompt waiting for input returns and reads as Cancel.
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int signal_number : signals) {
        struct sigaction old;
        // A signal the caller chose to ignore (nohup) stays ignored.
        if (sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(signal_number, &action, nullptr);
    }
}

void defer_break_signals(bool defer) {
    g_deferred = defer ? 1 : 0;
    if (!defer && g_received) _exit(255);
}

bool break_signal_received() { return g_received != 0; }

}  // namespace mv::os
