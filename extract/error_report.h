// The process-wide error state, the exit code, and the information window
// into which every error and progress line is written.
//
// Precedence of set_error: 1 and 255 are stored only over 0; 2 over 0 and 1;
// every other code (3, 5, 6, 8, 9) replaces whatever was stored.
#pragma once
#include <cstdint>

namespace mv {

inline constexpr int kExitSuccess = 0, kExitWarning = 1, kExitFatal = 2, kExitCrc = 3, kExitWrite = 5,
                     kExitOpen = 6, kExitMemory = 8, kExitCreate = 9, kExitUserBreak = 255;

void set_error(int code);
int error_code();
void reset_error();  // back to 0 (start of a comment read or an extraction)

// Formats (only %s expanded) and writes an error line. Nothing is written
// while the state word is not 0 or when the format is empty.
void report_error(const char* format, const char* a = nullptr, const char* b = nullptr);
// Writes an error line and counts it; null only counts; empty does nothing.
void error_line(const char* text);
void info_line(const char* format, const char* a = nullptr);
// "Extracting %s" / "Skipping %s", one message pumped; true while running.
bool show_progress(const char* name, bool skipping);
bool write_error_prompt(const char* file_name);
[[noreturn]] void out_of_memory();
[[noreturn]] void fatal_exit(int code);

// The control flow's pre-exit step (the wait for Close), run by fatal_exit.
void set_pre_exit_step(void (*step)());

// Connects the file object's failure reports to this module (start-up).
void install_file_reports();

}  // namespace mv
