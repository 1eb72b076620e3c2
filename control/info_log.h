// An optional copy of the information window in a file, for unattended runs
// and for tests that compare what the Linux and Windows modules report: when
// the environment variable MOSSVIK_SFX_LOG names a file, every line written
// to the information window is appended to it ("E " before error lines,
// "I " before normal ones). Passwords never reach the information window.
#pragma once

namespace mv {

void open_info_log();
// The same for a file named on the command line (the Windows /log= switch);
// nothing when a log is open already.
void open_info_log_at(const char* path);
void log_info_line(const char* text, bool error);

}  // namespace mv
