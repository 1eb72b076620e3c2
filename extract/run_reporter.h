// How the extraction layer speaks to the person running it: lines of the
// information window by message id, the progress, the prompts, and the turn
// of the window's message loop that keeps it responsive. The flow implements
// it with the message table, the translations and the UI; the packer with the
// terminal; tests with a recorder. Until one is installed, nothing is shown
// and every prompt is answered with Cancel.
#pragma once
#include <cstdint>

#include "ui/replace_answer.h"

namespace mv {

// Info: a progress or information line; Error: an error line; Summary: a
// line about the whole run that is shown even where progress lines are not.
enum class LineKind : uint8_t { Info, Error, Summary };

class RunReporter {
public:
    virtual ~RunReporter() = default;
    // The text of message `id` with its "%s" filled by a and b; false when the
    // id has no text (nothing was written).
    virtual bool write_line(int id, const char* a, const char* b, LineKind kind) = 0;
    virtual void set_progress(uint64_t position, uint64_t total) = 0;
    virtual void pump_one_message() = 0;
    // The password of an encrypted entry or header; false on Cancel.
    virtual bool ask_password(const char* shown_name, char* out, int32_t capacity) = 0;
    // name receives the new name when the answer is Rename.
    virtual ReplaceAnswer ask_replace(char* name, int32_t capacity, int64_t size, uint32_t dos_time) = 0;
    // After a failed write of the named file: true for Retry.
    virtual bool ask_retry_write(const char* name) = 0;
    // The next volume's name (edited in place); false on Cancel.
    virtual bool ask_next_volume(char* name, int32_t capacity) = 0;
    // The password turned out wrong at the named entry: a person who can be
    // asked again is told so and gives another (tries_left more after this
    // one). False when nobody can be asked; the run then goes on as before.
    virtual bool ask_password_again(const char* /*shown_name*/, int32_t /*tries_left*/, char* /*out*/,
                                    int32_t /*capacity*/) {
        return false;
    }
};

// Installed once at start-up; the reporter must outlive every run.
void set_run_reporter(RunReporter* reporter);
RunReporter& run_reporter();

}  // namespace mv
