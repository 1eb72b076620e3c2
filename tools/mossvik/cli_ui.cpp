#include "cli_ui.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "crypt/secure_wipe.h"
#include "password_source.h"
#include "ui/sfx_ui.h"

namespace mv {
namespace {

// One answer line from the terminal when there is one, else from standard
// input; false at the end of input.
bool read_answer(const char* prompt, std::string& line) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    line.clear();
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return c != EOF || !line.empty();
}

class CliUi final : public SfxUi {
public:
    cli::UiSettings settings;
    bool password_missing = false;
    int error_lines = 0;

    // The start dialog, the license and the start text belong to an
    // installer run, which mossvik never makes: the driver never calls them.
    int run_start_dialog(StartDialogHandlers&) override { return 0; }
    void end_start_dialog(int) override {}
    bool start_dialog_exists() const override { return false; }
    void press_install(bool) override {}
    void show_start_dialog() override {}
    void set_title(const char*) override {}
    void set_destination(const char*) override {}
    void add_destination_choice(const char*) override {}
    void get_destination(char* out, int capacity) override {
        if (capacity > 0) out[0] = 0;
    }
    void enable_control(int, bool) override {}
    void set_control_text(int, const char*) override {}
    void focus_info_window() override {}
    void show_start_text(const char*) override {}
    bool run_license_dialog(const char*, const char*) override { return false; }
    void clear_info_window() override {}
    // The reading commands draw no bar: a test or an extraction of one
    // archive reports per file with -v and sums up at the end.
    void set_progress(uint32_t, uint32_t) override {}

    void write_info_line(const char* text, bool error) override {
        if (error) {
            ++error_lines;
            std::fprintf(stderr, "mossvik: %s\n", text);
            return;
        }
        if (settings.verbosity > 0) std::printf("%s\n", text);
    }

    bool ask_password(const char* shown_name, char* out, int capacity) override {
        if (capacity > 0) out[0] = 0;
        if (!settings.may_ask_password) {
            password_missing = true;
            return false;
        }
        std::fprintf(stderr, "%s is encrypted.\n", shown_name ? shown_name : "");
        cli::PasswordOptions o;
        o.source = cli::PasswordOptions::Source::Prompt;
        char typed[cli::kPasswordCapacity];
        const bool ok = cli::read_password(o, false, typed);
        if (ok && capacity > 0) std::snprintf(out, static_cast<size_t>(capacity), "%s", typed);
        secure_wipe(typed, sizeof typed);
        return ok;
    }

    // A split archive's next volume is looked for by name only.
    bool ask_next_volume(char*, int) override { return false; }

    ReplaceAnswer ask_replace(char* name, int capacity, uint32_t size, uint32_t) override {
        char prompt[1400];
        std::snprintf(prompt, sizeof prompt,
                      "Replace %s (%u bytes)? [y]es, yes to [a]ll, [r]ename, [n]o, no to a[l]l, [c]ancel: ", name, size);
        std::string line;
        for (;;) {
            if (!read_answer(prompt, line)) return ReplaceAnswer::Cancel;
            switch (line.empty() ? 0 : line[0] | 0x20) {
                case 'y': return ReplaceAnswer::Replace;
                case 'a': return ReplaceAnswer::ReplaceAll;
                case 'n': return ReplaceAnswer::Skip;
                case 'l': return ReplaceAnswer::SkipAll;
                case 'c': return ReplaceAnswer::Cancel;
                case 'r': return ask_rename(name, capacity) ? ReplaceAnswer::Rename : ReplaceAnswer::Cancel;
                default:
                    if (!isatty(0)) return ReplaceAnswer::Cancel;
            }
        }
    }

    bool ask_rename(char* name, int capacity) override {
        std::string line;
        if (!read_answer("New name: ", line) || line.empty()) return false;
        if (capacity > 0) std::snprintf(name, static_cast<size_t>(capacity), "%s", line.c_str());
        return true;
    }

    bool write_error_prompt(const char* text) override {
        std::fprintf(stderr, "mossvik: %s\n", text);
        return false;  // no retry: the error line and the exit code tell it
    }
    bool ask_yes_no(const char*, const char*) override { return false; }
    void message_box(const char* text, const char*) override { std::fprintf(stderr, "mossvik: %s\n", text); }
    void pump_one_message() override {}
    void wait_for_user_close() override {}
};

CliUi& cli_ui() {
    static CliUi ui;
    return ui;
}

}  // namespace

SfxUi& the_ui() { return cli_ui(); }

namespace cli {

void configure_ui(const UiSettings& settings) { cli_ui().settings = settings; }
bool password_was_missing() { return cli_ui().password_missing; }
int ui_error_lines() { return cli_ui().error_lines; }

}  // namespace cli
}  // namespace mv
