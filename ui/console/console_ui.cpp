// The terminal UI of the Linux module. On a terminal it shows the start text,
// asks for the destination, draws a one-line progress bar and colours error
// lines; with standard input not a terminal every prompt reads exactly one
// line (end of input means Cancel), so each prompt is scriptable.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/html_text.h"
#include "ui/progress_percent.h"
#include "ui/sfx_ui.h"

namespace mv {
namespace {

// The setters store texts and flags, run_start_dialog reads them on each pass and calls the
// handlers, and end_start_dialog or press_install, which may be called from inside a handler, tell
// the loop what to do next. Every prompt goes through read_line, which wipes the progress bar
// first, so the two never share a line.
class ConsoleUi final : public SfxUi {
public:
    int run_start_dialog(StartDialogHandlers& handlers) override {
        // Set before on_init, because a synchronous press_install needs handlers_. The flags are
        // reset before it too; resetting them later would lose an end_start_dialog made during
        // on_init.
        handlers_ = &handlers;
        exists_ = true;
        ended_ = false;
        result_ = 0;
        handlers.on_init();
        while (!ended_) {
            // Served before anything is shown, so an install queued during on_init starts without
            // the start text or the destination prompt.
            if (install_queued_) {
                install_queued_ = false;
                handlers.on_install();
                continue;
            }
            if (!shown_) show_start_dialog();
            if (ended_) break;
            // Once a label is set, on_install stands for Close. The result of read_line is
            // ignored, so the end of input closes as well.
            if (close_label_) {
                // The window waits for Close: Enter closes.
                std::string line;
                read_line("Press Enter to close. ", line);
                handlers.on_install();
                continue;
            }
            // Interactive start: destination, then Install (or Cancel).
            std::string line;
            char prompt[1200];
            std::snprintf(prompt, sizeof prompt, "Destination folder [%s]: ", destination_.c_str());
            if (!destination_enabled_) {
                handlers.on_install();
                continue;
            }
            if (!read_line(prompt, line)) {
                // The loop stops only when end_start_dialog has been called, so on_cancel has to
                // lead there; otherwise the next pass asks again.
                handlers.on_cancel();
                continue;
            }
            if (!line.empty()) destination_ = line;
            handlers.on_install();
        }
        exists_ = false;
        handlers_ = nullptr;
        end_progress();
        return result_;
    }

    // Only leaves a note for the loop: the handler that calls this runs to its end first, and
    // start_dialog_exists stays true until run_start_dialog leaves the loop.
    void end_start_dialog(int result) override {
        ended_ = true;
        result_ = result;
    }
    bool start_dialog_exists() const override { return exists_; }

    // A synchronous press runs on_install inside this call. Without a running dialog it is queued
    // like the others, and since run_start_dialog does not clear the queue, its first pass picks
    // it up.
    void press_install(bool synchronous) override {
        if (synchronous && handlers_)
            handlers_->on_install();
        else
            install_queued_ = true;
    }

    void show_start_dialog() override {
        if (shown_) return;
        // Never reset, so the title and start text are printed here once in the life of the
        // object, however many dialogs run.
        shown_ = true;
        if (!title_.empty()) std::printf("%s\n", title_.c_str());
        if (!start_text_.empty()) std::printf("%s\n", start_text_.c_str());
        std::fflush(stdout);
    }

    void set_title(const char* text) override { title_ = text ? text : ""; }
    void set_destination(const char* path) override { destination_ = path ? path : ""; }
    void add_destination_choice(const char*) override {}
    void get_destination(char* out, int capacity) override {
        if (capacity <= 0) return;
        std::snprintf(out, static_cast<size_t>(capacity), "%s", destination_.c_str());
    }
    void enable_destination(bool enabled) override { destination_enabled_ = enabled; }
    void enable_browse(bool) override {}
    void enable_install(bool) override {}
    // The label text itself is not kept. A non-empty label switches the start dialog to its Close
    // prompt; null or empty switches it back to asking for the destination.
    void set_install_label(const char* text) override { close_label_ = text && *text; }
    void focus_info_window() override {}

    void show_start_text(const char* html) override {
        std::string text = html_to_text(html ? html : "");
        start_text_ = text;
        if (shown_ && !text.empty()) std::printf("%s\n", text.c_str());
    }

    void write_info_line(const char* text, bool error) override {
        end_progress();
        if (error && colour()) std::printf("\x1b[1;31m%s\x1b[0m\n", text);
        else std::printf("%s\n", text);
        std::fflush(stdout);
    }

    void clear_info_window() override {}

    void set_progress(uint32_t position, uint32_t total) override {
        // Asked once: progress is reported after every read of packed data.
        if (progress_tty_ < 0) progress_tty_ = isatty(2) ? 1 : 0;
        if (!progress_tty_) return;
        int percent = static_cast<int>(progress_percent(position, total));
        if (percent == last_percent_) return;
        last_percent_ = percent;
        char bar[41];
        // Rounded down: 42 % gives 42 * 40 / 100 = 16 marks, and 40 marks need the full 100 %.
        int fill = percent * 40 / 100;
        for (int i = 0; i < 40; ++i) bar[i] = i < fill ? '#' : '.';
        bar[40] = 0;
        // The carriage return without a line feed makes each drawing overwrite the last. The line
        // is 47 columns wide: 42 for the bar with its brackets, a space and 4 for the percentage.
        // The blanks in end_progress must cover at least that many.
        std::fprintf(stderr, "\r[%s] %3d%%", bar, percent);
        progress_drawn_ = true;
    }

    bool run_license_dialog(const char* title, const char* html) override {
        if (title && *title) std::printf("%s\n", title);
        std::printf("%s\n", html_to_text(html ? html : "").c_str());
        std::string line;
        for (;;) {
            if (!read_line("Accept the license? [y/n] ", line)) return false;
            if (line == "y" || line == "Y") return true;
            if (line == "n" || line == "N") return false;
            // On a terminal an unclear answer asks again; otherwise it counts as a refusal, so
            // that the prompt takes only one line of input.
            if (!interactive()) return false;
        }
    }

    bool ask_password(const char* shown_name, char* out, int capacity) override {
        std::string line;
        char prompt[1200];
        std::snprintf(prompt, sizeof prompt, "Password for %s: ", shown_name ? shown_name : "");
        bool ok = read_secret(prompt, line);
        if (capacity > 0) std::snprintf(out, static_cast<size_t>(capacity), "%s", ok ? line.c_str() : "");
        std::fill(line.begin(), line.end(), '\0');
        return ok;
    }

    // name goes in as the suggested volume and comes out as the chosen one. A bare Enter leaves it
    // as it was and still returns true; false means the end of input.
    bool ask_next_volume(char* name, int capacity) override {
        std::string line;
        char prompt[1200];
        std::snprintf(prompt, sizeof prompt, "Next volume [%s]: ", name);
        if (!read_line(prompt, line)) return false;
        if (!line.empty() && capacity > 0) std::snprintf(name, static_cast<size_t>(capacity), "%s", line.c_str());
        return true;
    }

    ReplaceAnswer ask_replace(char* name, int capacity, uint32_t size, uint32_t) override {
        std::string line;
        char prompt[1400];
        std::snprintf(prompt, sizeof prompt,
                      "Replace %s (%u bytes)? [y]es, yes to [a]ll, [r]ename, [n]o, no to a[l]l, [c]ancel: ", name, size);
        for (;;) {
            if (!read_line(prompt, line)) return ReplaceAnswer::Cancel;
            // Setting bit 0x20 turns an ASCII capital into its small letter ('Y' 0x59 becomes 'y'
            // 0x79). Only the first character counts, so "no" gives Skip and "all" gives
            // ReplaceAll.
            char c = line.empty() ? 0 : static_cast<char>(line[0] | 0x20);
            switch (c) {
                case 'y': return ReplaceAnswer::Replace;
                case 'a': return ReplaceAnswer::ReplaceAll;
                case 'n': return ReplaceAnswer::Skip;
                case 'l': return ReplaceAnswer::SkipAll;
                case 'c': return ReplaceAnswer::Cancel;
                case 'r':
                    if (!ask_rename(name, capacity)) return ReplaceAnswer::Cancel;
                    return ReplaceAnswer::Rename;
                default:
                    if (!interactive()) return ReplaceAnswer::Cancel;
            }
        }
    }

    bool ask_rename(char* name, int capacity) override {
        std::string line;
        // Unlike in ask_next_volume, an empty line is no answer here, and name stays untouched.
        if (!read_line("New name: ", line) || line.empty()) return false;
        if (capacity > 0) std::snprintf(name, static_cast<size_t>(capacity), "%s", line.c_str());
        return true;
    }

    bool write_error_prompt(const char* text) override {
        std::string line;
        char prompt[1200];
        std::snprintf(prompt, sizeof prompt, "%s\n[r]etry or [c]ancel? ", text);
        if (!read_line(prompt, line)) return false;
        return !line.empty() && (line[0] | 0x20) == 'r';
    }

    bool ask_yes_no(const char* text, const char* caption) override {
        std::string line;
        char prompt[1400];
        std::snprintf(prompt, sizeof prompt, "%s%s%s [y/n] ", caption ? caption : "", caption && *caption ? ": " : "",
                      text);
        if (!read_line(prompt, line)) return false;
        return !line.empty() && (line[0] | 0x20) == 'y';
    }

    void message_box(const char* text, const char* caption) override {
        end_progress();
        if (caption && *caption) std::printf("%s: %s\n", caption, text);
        else std::printf("%s\n", text);
        std::fflush(stdout);
    }

    void pump_one_message() override {}

    // Enter presses Close; the end of input closes at once.
    bool wait_for_message() override {
        std::string line;
        if (!read_line("Press Enter to close. ", line)) return false;
        if (handlers_) handlers_->on_install();
        return true;
    }

private:
    static bool interactive() { return isatty(0) != 0; }
    static bool colour() {
        const char* no_colour = std::getenv("NO_COLOR");
        return isatty(1) && !(no_colour && *no_colour);
    }

    void end_progress() {
        if (progress_drawn_) {
            std::fprintf(stderr, "\r%60s\r", "");
            progress_drawn_ = false;
            // Forgetting the percent makes set_progress draw the bar again even when the value has
            // not moved since.
            last_percent_ = -1;
        }
    }

    // One line from standard input; false at its end.
    bool read_line(const char* prompt, std::string& line) {
        end_progress();
        if (interactive()) {
            std::fputs(prompt, stdout);
            std::fflush(stdout);
        }
        line.clear();
        int c;
        while ((c = std::fgetc(stdin)) != EOF && c != '\n') line += static_cast<char>(c);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A last line without a line feed still counts: "abc" at the end of input returns true,
        // and the next call returns false.
        return !(c == EOF && line.empty());
    }

    // A password line; echo is off while it is typed on a terminal.
    bool read_secret(const char* prompt, std::string& line) {
        if (!interactive()) return read_line(prompt, line);
        struct termios saved;
        bool restore = tcgetattr(0, &saved) == 0;
        if (restore) {
            struct termios quiet = saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            tcsetattr(0, TCSAFLUSH, &quiet);
        }
        bool ok = read_line(prompt, line);
        // Restored whether or not a line was read; otherwise the terminal would stay without echo
        // for later prompts.
        if (restore) tcsetattr(0, TCSAFLUSH, &saved);
        std::fputs("\n", stdout);
        return ok;
    }

    StartDialogHandlers* handlers_ = nullptr;
    bool exists_ = false, ended_ = false, shown_ = false, install_queued_ = false;
    bool destination_enabled_ = true, close_label_ = false, progress_drawn_ = false;
    // In last_percent_, -1 means no bar is on screen, so even 0 % gets drawn; in progress_tty_ it
    // means isatty has not been asked yet.
    int result_ = 0, last_percent_ = -1, progress_tty_ = -1;
    std::string title_, destination_, start_text_;
};

}  // namespace

SfxUi& the_ui() {
    static ConsoleUi ui;
    return ui;
}

}  // namespace mv
