// Error and progress lines of an extraction, and the reporter they go to.
#include "extract/error_report.h"

#include "platform/names.h"
#include "platform/text_copy.h"

namespace mv {
namespace {

// Shows nothing and cancels every prompt: the state before a reporter is
// installed.
class SilentReporter final : public RunReporter {
public:
    // False means nothing was written, so write_error counts no lines while this reporter is
    // installed.
    bool write_line(int, const char*, const char*, LineKind) override { return false; }
    void set_progress(uint64_t, uint64_t) override {}
    void pump_one_message() override {}
    bool ask_password(const char*, char*, int32_t) override { return false; }
    ReplaceAnswer ask_replace(char*, int32_t, int64_t, uint32_t) override { return ReplaceAnswer::Cancel; }
    bool ask_retry_write(const char*) override { return false; }
    bool ask_next_volume(char*, int32_t) override { return false; }
};

SilentReporter g_silent;
RunReporter* g_reporter = &g_silent;  // process-wide: the information window

// Absent names reach the reporter as null, not as empty strings, and a line is counted only when
// the reporter says it was written.
void write_error(int id, const char* a, const char* b) {
    char shown_a[1024], shown_b[1024];
    if (a) shown_name(a, shown_a, sizeof shown_a);
    if (b) shown_name(b, shown_b, sizeof shown_b);
    if (g_reporter->write_line(id, a ? shown_a : nullptr, b ? shown_b : nullptr, LineKind::Error))
        ++run_state().error_lines;
}

}  // namespace

// The reporter is not owned: it must stay alive until another is installed or null brings the
// silent one back.
void set_run_reporter(RunReporter* reporter) { g_reporter = reporter ? reporter : &g_silent; }
RunReporter& run_reporter() { return *g_reporter; }

// The separators are changed in place, so the name is copied first and the caller's text stays as
// it was.
void shown_name(const char* name, char* out, int32_t capacity) {
    copy_text(out, static_cast<size_t>(capacity), name ? name : "");
    to_native_separators(out);
}

void report_error(int id, const char* a, const char* b) {
    if (stop_requested() || run_stopped()) return;
    write_error(id, a, b);
}

// Tests only run_stopped, so the line still appears after a stop request, when report_error would
// stay silent.
void report_stop_reason(int id, const char* a) {
    if (run_stopped()) return;
    write_error(id, a, nullptr);
}

// Info lines are not counted and are written even after a stop.
void info_line(int id, const char* a) {
    char shown[1024];
    if (a) shown_name(a, shown, sizeof shown);
    g_reporter->write_line(id, a ? shown : nullptr, nullptr, LineKind::Info);
}

void summary_line(int id, const char* a) { g_reporter->write_line(id, a, nullptr, LineKind::Summary); }

bool show_progress(const char* name, bool skipping) {
    info_line(skipping ? kMsgSkipping : kMsgExtracting, name);
    // Pumped before the test below, so a stop requested while this message is handled is reported
    // at once.
    g_reporter->pump_one_message();
    return !stop_requested();
}

// The line has to come before stop_run, because report_stop_reason writes nothing once the run is
// stopped.
void report_out_of_memory() {
    report_stop_reason(kMsgNoMemory);
    stop_run(kExitMemory);
}

}  // namespace mv
