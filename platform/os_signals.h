// Signals that end a run (Linux: SIGINT, SIGTERM, SIGHUP) taken as a user
// break. While files are being extracted a signal is only noted, and the run
// stops as a Cancel would (the file being written is deleted, the code is
// 255); at any other time the process ends at once with 255.
#pragma once

namespace mv::os {

// Installs the handlers (nothing on Windows, whose module has no console).
void catch_break_signals();
// True while extraction runs: a signal is noted, not acted upon at once.
void defer_break_signals(bool defer);
// A break signal has come (and has been noted) since the start.
bool break_signal_received();

}  // namespace mv::os
