// How the file object reports failures. The file object sits below the error
// reporting of the extraction layer, so that layer installs these hooks at
// start-up; until then failures end the process with their code silently.
#pragma once
#include <cstdint>

namespace mv {

struct FileReports {
    // Writes the error line of message `message_id` with the file name.
    void (*report)(int message_id, const char* name) = nullptr;
    // Raises the process error code (with its precedence rules).
    void (*set_error)(int code) = nullptr;
    // Ends the process through the fatal-exit path; does not return.
    void (*fatal_exit)(int code) = nullptr;
    // The write-error prompt: true for Retry.
    bool (*write_error_prompt)(const char* name) = nullptr;
};

void set_file_reports(const FileReports& reports);
const FileReports& file_reports();

// Message ids the file object reports with.
inline constexpr int kMsgCannotOpen = 109;
inline constexpr int kMsgCannotCreate = 110;
inline constexpr int kMsgWriteError = 116;
inline constexpr int kMsgReadError = 117;
inline constexpr int kMsgCloseError = 118;
inline constexpr int kMsgSeekError = 516;  // has no text: nothing is shown

}  // namespace mv
