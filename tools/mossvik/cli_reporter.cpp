#include "cli_reporter.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/text_format.h"
#include "platform/control_escape.h"
#include "platform/os_terminal.h"
#include "crypt/secure_wipe.h"
#include "extract/run_reporter.h"
#include "extract/run_state.h"
#include "platform/message_text.h"
#include "password_source.h"

namespace mv::cli {
namespace {

// One answer line from standard input (the terminal when it is one); false
// at the end of input.
bool read_answer(const char* prompt, std::string& line) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    line.clear();
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return c != EOF || !line.empty();
}

class CliReporter final : public RunReporter {
public:
    ReporterSettings settings;
    bool password_missing = false;

    bool write_line(int id, const char* a, const char* b, LineKind kind) override {
        // The packer installs no translation table: the string table's own
        // texts are its words.
        const char* format = message_text(id);
        if (!format[0]) return false;
        // Names are shown with their control characters escaped.
        char shown_a[1024], shown_b[1024];
        if (a) escape_controls(a, shown_a, sizeof shown_a, true);
        if (b) escape_controls(b, shown_b, sizeof shown_b, true);
        char text[1024];
        format_text(text, sizeof text, format, a ? shown_a : nullptr, b ? shown_b : nullptr);
        if (!text[0]) return false;
        if (kind == LineKind::Error) std::fprintf(stderr, "mossvik: %s\n", text);
        else if (settings.verbosity > 0 || (kind == LineKind::Summary && settings.verbosity == 0))
            std::printf("%s\n", text);
        return true;
    }

    // The reading commands draw no bar: -v names each entry, and a summary
    // line ends the run.
    void set_progress(uint64_t, uint64_t) override {}
    // No window: nothing to keep responsive.
    void pump_one_message() override {}

    bool ask_password(const char* shown_name, char* out, int32_t capacity) override {
        if (capacity > 0) out[0] = 0;
        bool ok = false;
        if (settings.may_ask_password) {
            std::fprintf(stderr, "%s is encrypted.\n", shown_name ? shown_name : "");
            PasswordOptions o;
            o.source = PasswordOptions::Source::Prompt;
            char typed[kPasswordCapacity];
            ok = read_password(o, false, typed);
            if (ok && capacity > 0) std::snprintf(out, static_cast<size_t>(capacity), "%s", typed);
            secure_wipe(typed, sizeof typed);
        } else {
            password_missing = true;
        }
        // As a cancelled prompt in the module: the walk stops.
        if (!ok) run_state().state = kStateStopRequested;
        return ok;
    }

    ReplaceAnswer ask_replace(char* name, int32_t capacity, int64_t size, uint32_t) override {
        char prompt[1400];
        std::snprintf(prompt, sizeof prompt,
                      "Replace %s (%lld bytes)? [y]es, yes to [a]ll, [r]ename, [n]o, no to a[l]l, [c]ancel: ", name,
                      static_cast<long long>(size));
        std::string line;
        for (;;) {
            if (!read_answer(prompt, line)) return ReplaceAnswer::Cancel;
            switch (line.empty() ? 0 : line[0] | 0x20) {
                case 'y': return ReplaceAnswer::Replace;
                case 'a': return ReplaceAnswer::ReplaceAll;
                case 'n': return ReplaceAnswer::Skip;
                case 'l': return ReplaceAnswer::SkipAll;
                case 'c': return ReplaceAnswer::Cancel;
                case 'r': {
                    std::string renamed;
                    if (!read_answer("New name: ", renamed) || renamed.empty()) return ReplaceAnswer::Cancel;
                    if (capacity > 0) std::snprintf(name, static_cast<size_t>(capacity), "%s", renamed.c_str());
                    return ReplaceAnswer::Rename;
                }
                default:
                    if (!os::is_terminal(stdin)) return ReplaceAnswer::Cancel;
            }
        }
    }

    // No retry: the driver's error line and the exit code tell the failure.
    bool ask_retry_write(const char*) override { return false; }
    // A split archive's next volume is looked for by its name only.
    bool ask_next_volume(char*, int32_t) override { return false; }
};

CliReporter g_reporter;

}  // namespace

void install_cli_reporter(const ReporterSettings& settings) {
    g_reporter.settings = settings;
    set_run_reporter(&g_reporter);
}

bool password_was_missing() { return g_reporter.password_missing; }

}  // namespace mv::cli
