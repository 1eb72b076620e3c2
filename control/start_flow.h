// The run of the module from start to exit: start-up, the start dialog's
// initialisation and buttons, the fatal-error wait, and the shut-down.
#pragma once

namespace mv {

// Process entry: never returns; ends the process with the error code.
[[noreturn]] void sfx_main();

// The start dialog's buttons and the fatal-error wait.
void install_action();
void cancel_action();
void wait_for_close();

// The one place a fatal condition ends the process: files being written are
// closed and deleted, the window waits for Close, secrets are wiped, and the
// process ends with code.
[[noreturn]] void fatal_exit(int code);

// The end of an install the user chose to stop: what it made is removed and
// the process ends as a user break.
[[noreturn]] void end_stopped_install();
// At the end of the run: makes the install final, or takes it back.
void end_install();

}  // namespace mv
