// A run reporter for tests: keeps every line (with its message text filled
// in, "E " or "I " before it) and answers prompts from a script.
#pragma once
#include <string>
#include <vector>

#include "common/text_format.h"
#include "extract/run_reporter.h"
#include "platform/message_text.h"

namespace mv::test {

class RecordingReporter final : public RunReporter {
public:
    // Registers itself for its whole lifetime. The destructor sets null rather than an earlier
    // reporter, so keep only one alive at a time.
    RecordingReporter() { set_run_reporter(this); }
    ~RecordingReporter() override { set_run_reporter(nullptr); }

    bool write_line(int id, const char* a, const char* b, LineKind kind) override {
        const char* format = message_text(id);
        // An id with an empty text, or a line that formats to nothing, returns false and is not
        // recorded.
        if (!*format) return false;
        char text[1024];
        format_text(text, sizeof text, format, a, b);
        if (!text[0]) return false;
        lines.push_back(std::string(kind == LineKind::Error ? "E " : "I ") + text);
        return true;
    }
    void set_progress(uint64_t, uint64_t) override {}
    void pump_one_message() override {}
    bool ask_password(const char*, char* out, int32_t capacity) override {
        // An empty password stands for a user who declines the prompt.
        if (password.empty() || capacity <= 0) return false;
        format_text(out, capacity, "%s", password.c_str());
        return true;
    }
    ReplaceAnswer ask_replace(char*, int32_t, int64_t, uint32_t) override { return replace_answer; }
    bool ask_retry_write(const char* name) override {
        retry_prompts.push_back(name);
        // The prompt is recorded even when refused. The first test short-circuits, so the count
        // stops at 0: with retries_left at 2 the answers are true, true, then false.
        return retries_left > 0 && retries_left-- > 0;
    }
    bool ask_next_volume(char*, int32_t) override { return false; }

    // Every line joined, for searching.
    std::string text() const {
        std::string all;
        // Each line gets its own newline, the last one too, so a search can match a line's end.
        for (const std::string& l : lines) all += l + "\n";
        return all;
    }

    std::vector<std::string> lines;
    std::vector<std::string> retry_prompts;
    std::string password;
    ReplaceAnswer replace_answer = ReplaceAnswer::Cancel;
    int retries_left = 0;
};

}  // namespace mv::test
