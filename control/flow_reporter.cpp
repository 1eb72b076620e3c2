#include "control/flow_reporter.h"

#include <cstring>

#include "common/text_format.h"
#include "control/info_log.h"
#include "control/linux_checks.h"
#include "control/sfx_context.h"
#include "crypt/secure_wipe.h"
#include "extract/error_report.h"
#include "extract/run_reporter.h"
#include "extract/run_state.h"
#include "platform/control_escape.h"
#include "platform/message_text.h"
#include "platform/os_secrets.h"
#include "platform/os_text.h"
#include "ui/sfx_ui.h"

namespace mv {
namespace {

// Names from an archive are shown with their control characters escaped, so
// that none reaches the terminal, the information window or the log raw.
struct Shown {
    char text[1024];
    explicit Shown(const char* name) {
        // The narrow code page is UTF-8 when a lead byte may start four bytes.
        static const bool utf8 = os::ansi_char_length(0xF0) == 4;
        if (name)
            escape_controls(name, text, sizeof text, utf8);
        else
            text[0] = 0;
    }
};

// A silent Windows run (/s) asks nobody: each question has its unattended
// answer here. On Linux the terminal decides (control/linux_checks.h): -s
// refuses a question on a terminal and still reads answers piped in.
bool nobody_to_ask() {
    const SfxContext& c = sfx();
    return c.unattended && !c.linux_rules;
}

class FlowReporter final : public RunReporter {
public:
    bool write_line(int id, const char* a, const char* b, LineKind kind) override {
        const char* format = message_text(id);
        if (!*format) return false;
        char text[1024];
        format_text(text, sizeof text, format, Shown(a).text, Shown(b).text);
        if (!text[0]) return false;
        SfxContext& c = sfx();
        if (!c.info_window_used) {
            the_ui().clear_info_window();
            c.info_window_used = true;
        }
        bool error = kind == LineKind::Error;
        the_ui().write_info_line(text, error);
        log_info_line(text, error);
        return true;
    }

    // The bar takes 32-bit figures: larger archives are scaled down whole.
    void set_progress(uint64_t position, uint64_t total) override {
        while (total > UINT32_MAX) {
            position >>= 1;
            total >>= 1;
        }
        the_ui().set_progress(static_cast<uint32_t>(position), static_cast<uint32_t>(total));
    }

    void pump_one_message() override { the_ui().pump_one_message(); }

    // Asked once: every later encrypted item (and the headers) takes the
    // password kept in the context. A cancel requests a stop.
    bool ask_password(const char* shown_name, char* out, int32_t capacity) override {
        SfxContext& c = sfx();
        if (c.password[0] == 0 && nobody_to_ask()) {
            // Nobody to ask: the line says why, and the run ends.
            report_stop_reason(kMsgPasswordNotGiven, shown_name);
            stop_run(kExitCrc);
            if (capacity > 0) out[0] = 0;
            return false;
        }
        if (c.password[0] == 0) {
            os::keep_out_of_dumps();
            char typed[128] = {};
            if (!the_ui().ask_password(Shown(shown_name).text, typed, sizeof typed)) {
                secure_wipe(typed, sizeof typed);
                if (capacity > 0) out[0] = 0;
                run_state().state = kStateStopRequested;
                return false;
            }
            std::memcpy(c.password, typed, sizeof c.password);
            c.password[sizeof c.password - 1] = 0;
            secure_wipe(typed, sizeof typed);
        }
        if (capacity <= 0) return false;
        size_t n = std::strlen(c.password);
        if (n > static_cast<size_t>(capacity - 1)) n = static_cast<size_t>(capacity - 1);
        std::memcpy(out, c.password, n);
        out[n] = 0;
        return out[0] != 0;
    }

    // The prompt shows the escaped name; a name typed for Rename comes back.
    ReplaceAnswer ask_replace(char* name, int32_t capacity, int64_t size, uint32_t dos_time) override {
        // A silent Windows run without a replace policy installs its files.
        if (nobody_to_ask()) return ReplaceAnswer::Replace;
        Shown shown(name);
        if (sfx().unattended) {
            // Nothing is asked: the file is kept, and said so.
            say_line(kMsgKeptUnattended, name);
            set_error(kExitWarning);
            return ReplaceAnswer::Skip;
        }
        if (std::strcmp(shown.text, name) == 0)
            return the_ui().ask_replace(name, capacity, static_cast<uint32_t>(size), dos_time);
        ReplaceAnswer a = the_ui().ask_replace(shown.text, sizeof shown.text, static_cast<uint32_t>(size), dos_time);
        if (a == ReplaceAnswer::Rename && capacity > 0) format_text(name, capacity, "%s", shown.text);
        return a;
    }

    bool ask_retry_write(const char* name) override {
        if (nobody_to_ask()) return false;
        char text[1024];
        format_text(text, sizeof text, message_text(kMsgWriteFailed), Shown(name).text);
        return the_ui().write_error_prompt(text);
    }

    bool ask_next_volume(char* name, int32_t capacity) override {
        return !nobody_to_ask() && the_ui().ask_next_volume(name, capacity);
    }

    // The kept password was wrong: the UI may ask once more; the new one is
    // kept for the rest of the run.
    bool ask_password_again(const char* shown_name, int32_t tries_left, char* out, int32_t capacity) override {
        SfxContext& c = sfx();
        if (nobody_to_ask()) return false;
        os::keep_out_of_dumps();
        char typed[128] = {};
        bool given = the_ui().ask_password_again(shown_name, tries_left, typed, sizeof typed) && typed[0];
        if (given) {
            std::memcpy(c.password, typed, sizeof c.password);
            c.password[sizeof c.password - 1] = 0;
            size_t n = std::strlen(c.password);
            if (capacity <= 0 || n > static_cast<size_t>(capacity - 1)) given = false;
            else std::memcpy(out, c.password, n + 1);
        }
        secure_wipe(typed, sizeof typed);
        // A Cancel here ends the walk as a Cancel at the first question does.
        if (!given && the_ui().prompts_in_person()) run_state().state = kStateStopRequested;
        return given;
    }
};

FlowReporter g_reporter;  // stateless: the state is the context's

}  // namespace

void install_flow_reporter() { set_run_reporter(&g_reporter); }

}  // namespace mv
