// The extraction layer's reports: error and progress lines by message id
// (their texts come from the reporter), and the conditions that stop a run.
// Error lines are counted; none is written once a stop was requested or a
// fatal condition has stopped the run.
#pragma once
#include <cstdint>

#include "extract/run_reporter.h"
#include "extract/run_state.h"
#include "ui/message_ids.h"

namespace mv {

// Writes and counts the error line of message id (names in a and b are shown
// with this system's path separator).
void report_error(int id, const char* a = nullptr, const char* b = nullptr);
// The same, written even after a stop was requested (the line that says
// why the run stops).
void report_stop_reason(int id, const char* a = nullptr);
void info_line(int id, const char* a = nullptr);
// A line about the whole run (a count, not a name).
void summary_line(int id, const char* a = nullptr);
// "Extracting %s" / "Skipping %s", one message pumped; true while running.
bool show_progress(const char* name, bool skipping);
// "Not enough memory" and the fatal stop with code 8.
void report_out_of_memory();

// A name as it is shown: with this system's path separator.
void shown_name(const char* name, char* out, int32_t capacity);

}  // namespace mv
