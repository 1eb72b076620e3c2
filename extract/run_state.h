// The state of a run that the extraction layer keeps and the flow above reads:
// the process-wide error code with its precedence, the state word that a
// Cancel sets, the count of error lines, and the stop of a fatal condition.
//
// Precedence of set_error: a warning and a user break are stored only over
// success; a fatal error over success and a warning; every other code (CRC,
// write, open, memory, create) replaces whatever was stored.
//
// A fatal condition (a write the user will not retry, a read error, lack of
// memory, a cancel in the middle of an entry) does not end the process here:
// stop_run records its code, every later report is silent, the data channel
// stops delivering bytes, and the walk unwinds to the flow, which ends the
// process with that code.
#pragma once
#include <cstdint>

#include "platform/exit_codes.h"

namespace mv {

// The state word: running, a stop requested (Cancel), finished.
inline constexpr int32_t kStateRunning = 0;
inline constexpr int32_t kStateStopRequested = 1;
inline constexpr int32_t kStateFinished = 2;

struct RunState {
    int32_t state = kStateRunning;
    int32_t error_lines = 0;  // lines written in the error style
    int32_t stop_code = 0;    // the code of the first fatal condition, 0 while none
    // What the last extraction wrote: files (not folders) and their bytes.
    uint32_t files_written = 0;
    uint64_t bytes_written = 0;
    uint32_t files_kept = 0;  // existing files the replace policy or an answer kept
};

// The one instance of the process.
RunState& run_state();

void set_error(int code);
int error_code();
void reset_error();  // back to 0 (start of a comment read or an extraction)

// Records a fatal condition (its code raised by set_error too); the first
// one wins.
void stop_run(int code);
inline bool run_stopped() { return run_state().stop_code != 0; }
inline bool stop_requested() { return run_state().state != kStateRunning; }

}  // namespace mv
