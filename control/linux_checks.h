// The Linux module's checks before the first write, and its rule after an
// error (SfxContext::linux_rules). The Windows module keeps the format's
// behaviour and makes none of these checks.
//
// Before writing: the archive is surveyed (archive_survey.h); a copy cut
// short or unreadable installs nothing, and so does a destination whose file
// system has less free space than the files' unpacked size (unless
// --no-space-check). After an error line: no shortcut is made and no setup
// program is run; one line says so.
#pragma once

namespace mv {

// A line of the Linux module's own (message id, one %s) said as a plain
// line on the terminal, whatever the progress line shows, and logged.
void say_line(int id, const char* a = nullptr);

// After the extraction: says when nothing was written because every file
// existed and was kept.
void say_when_every_file_was_kept();

// True when the installation may write into destination; otherwise the
// reason has been reported (an error line and the exit code).
bool check_before_writing(const char* destination);

// True when the actions after the extraction (shortcuts, Setup) may run;
// after error lines says once that they do not.
bool actions_may_follow();

}  // namespace mv
