// The Windows module is a window program: no console signals reach it.
#include "platform/os_signals.h"

namespace mv::os {

void catch_break_signals() {}
void defer_break_signals(bool) {}
bool break_signal_received() { return false; }

}  // namespace mv::os
