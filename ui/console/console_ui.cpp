// The terminal UI of the Linux module. Standard output is kept for data
// (listings and test results of the flow); everything this UI says goes to
// standard error, and a question that must reach a person goes to the
// terminal itself when standard error is redirected.
//
// On a terminal it shows the title as a heading, the start text, asks for the
// destination, draws a one-line progress bar with the current file and colours
// error lines. With standard input not a terminal every prompt reads exactly
// one line (end of input means Cancel), so each prompt is scriptable; the
// first prompt that meets the end of input says so in one line.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ui/console/terminal_text.h"
#include "ui/html_text.h"
#include "ui/message_ids.h"
#include "ui/progress_percent.h"
#include "ui/sfx_ui.h"

namespace mv {
namespace {

// What the flow lent (use_services); nothing until then.
TerminalServices g_services{};

// A dialog's window text as the translation table gives it, without the
// hot-key marks of the Windows form.
std::string dialog_text(const char* dialog, const char* text) {
    char translated[512];
    if (g_services.window_text) g_services.window_text(text, translated, sizeof translated, dialog);
    else std::snprintf(translated, sizeof translated, "%s", text);
    std::string out;
    for (const char* p = translated; *p; ++p) {
        if (*p == '&' && p[1] != '&') continue;
        out += *p;
    }
    return out;
}

// "1,234 bytes, modified on 2021-06-15 10:20" (the words from the string table).
std::string size_and_date(uint64_t size, int year, int month, int day, int hour, int minute) {
    const char* bytes = g_services.message ? g_services.message(kMsgBytes) : "bytes";
    const char* modified = g_services.message ? g_services.message(kMsgModifiedOn) : "modified on";
    char digits[24], grouped[32];
    int n = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(size)), g = 0;
    for (int i = 0; i < n; ++i) {
        if (i && (n - i) % 3 == 0) grouped[g++] = ',';
        grouped[g++] = digits[i];
    }
    grouped[g] = 0;
    char line[600];
    std::snprintf(line, sizeof line, "%s %s, %s %04d-%02d-%02d %02d:%02d", grouped, bytes, modified, year, month, day,
                  hour, minute);
    return line;
}

std::string slashed(const char* path) {
    std::string out = path ? path : "";
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// A string-table message with its one %s filled in.
std::string message_with(uint32_t id, const char* value) {
    const char* format = g_services.message ? g_services.message(static_cast<int>(id)) : "";
    std::string out;
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            out += value;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

class ConsoleUi final : public SfxUi {
public:
    int run_start_dialog(StartDialogHandlers& handlers) override {
        handlers_ = &handlers;
        exists_ = true;
        ended_ = false;
        result_ = 0;
        handlers.on_init();
        while (!ended_) {
            if (install_queued_) {
                install_queued_ = false;
                handlers.on_install();
                continue;
            }
            if (!shown_) show_start_dialog();
            if (ended_) break;
            if (close_label_) {
                // The window waits for Close: Enter closes.
                std::string line;
                read_line("Press Enter to close. ", line, nullptr);
                handlers.on_install();
                continue;
            }
            if (!destination_enabled_) {
                handlers.on_install();
                continue;
            }
            if (!ask_destination()) {
                handlers.on_cancel();
                continue;
            }
            handlers.on_install();
        }
        exists_ = false;
        handlers_ = nullptr;
        finish_progress(result_ == 1 && !error_seen_);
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
        shown_ = true;
        // Shown late (after an error of a silent run): the heading gets a
        // line of its own, not the end of the progress line.
        clear_progress();
        progress_drawn_before_ = false;
        if (!title_.empty()) {
            // The window title as a heading.
            if (colour()) say("\x1b[1m" + title_ + "\x1b[0m\n");
            else say(title_ + "\n");
            say(std::string(static_cast<size_t>(std::min(text_columns(title_), width() - 1)), '=') + "\n");
        }
        if (!start_text_.empty()) say(fitted(start_text_) + "\n");
    }

    void set_title(const char* text) override { title_ = printable(text ? text : "", false); }
    // Folders from the script are written with '\\' (the format's separator),
    // which the file services take as '/': shown so too.
    void set_destination(const char* path) override { destination_ = slashed(path); }
    void add_destination_choice(const char* path) override {
        std::string choice = slashed(path);
        if (!choice.empty() && std::find(choices_.begin(), choices_.end(), choice) == choices_.end())
            choices_.push_back(choice);
    }
    void get_destination(char* out, int capacity) override {
        if (capacity <= 0) return;
        // "~" stands for the home folder, typed at the prompt or given with -d.
        if (!expand_home(destination_.c_str(), std::getenv("HOME"), out, capacity))
            std::snprintf(out, static_cast<size_t>(capacity), "%s", destination_.c_str());
    }
    void enable_destination(bool enabled) override { destination_enabled_ = enabled; }
    void enable_browse(bool) override {}
    void enable_install(bool) override {}
    void set_install_label(const char* text) override { close_label_ = text && *text; }
    void focus_info_window() override {}

    void show_start_text(const char* html) override {
        std::string text = printable(html_to_text(html ? html : ""), true);
        start_text_ = text;
        if (shown_ && !text.empty()) say(fitted(text) + "\n");
    }

    void write_info_line(const char* raw, bool error) override {
        // Lines carry names from the archive: no control character reaches the terminal.
        std::string shown = printable(raw ? raw : "", false);
        const char* text = shown.c_str();
        if (error) {
            error_seen_ = true;
            clear_progress();
            if (colour()) say(std::string("\x1b[1;31m") + text + "\x1b[0m\n");
            else say(std::string(text) + "\n");
            if (progress_drawn_before_) draw_progress();
            return;
        }
        if (quiet_) return;
        if (progress_terminal() && !verbose_) {
            // On a terminal the current file is the progress line's label.
            label_ = text;
            draw_progress();
            return;
        }
        clear_progress();
        say(std::string(text) + "\n");
    }

    void clear_info_window() override {}

    void set_progress(uint32_t position, uint32_t total) override {
        if (quiet_ || !progress_terminal()) return;
        // The extraction counts the archive alone, not the module in front of it.
        int32_t percent = static_cast<int32_t>(progress_percent(position, total));
        if (percent == percent_ && progress_drawn_) return;
        percent_ = percent;
        draw_progress();
    }

    bool run_license_dialog(const char* title, const char* html) override {
        if (title && *title) say(std::string(title) + "\n");
        say(fitted(printable(html_to_text(html ? html : ""), true)) + "\n");
        std::string accept = dialog_text("LICENSEDLG", "&Accept"), decline = dialog_text("LICENSEDLG", "&Decline");
        std::string prompt = accept + " [y] / " + decline + " [n]: ";
        std::string line;
        for (;;) {
            if (!read_line(prompt.c_str(), line, "the license question")) return false;
            if (line == "y" || line == "Y") return true;
            if (line == "n" || line == "N") return false;
            if (!interactive()) return false;
        }
    }

    bool ask_password(const char* shown_name, char* out, int capacity) override {
        std::string text = dialog_text("GETPASSWORD1", "&Enter password for the encrypted file:");
        std::string prompt = text + " " + printable(shown_name ? shown_name : "", false) + "\n> ";
        return read_secret(prompt.c_str(), out, capacity);
    }

    bool ask_password_again(const char* shown_name, int32_t tries_left, char* out, int capacity) override {
        // Only a person at a terminal can try again; a scripted run keeps
        // its one line per question.
        if (!interactive() || tries_left <= 0) return false;
        char more[64];
        std::snprintf(more, sizeof more, tries_left == 1 ? " (1 try left)" : " (%d tries left)",
                      static_cast<int>(tries_left));
        std::string wrong = printable(message_with(kMsgWrongPassword, shown_name ? shown_name : ""), false) + more;
        clear_progress();
        if (colour()) say("\x1b[1;31m" + wrong + "\x1b[0m\n");
        else say(wrong + "\n");
        return ask_password(shown_name, out, capacity) && capacity > 0 && out[0];
    }

    bool ask_next_volume(char* name, int capacity) override {
        std::string text = dialog_text("ASKNEXTVOL", "You need to have the following volume to continue extraction:");
        std::string prompt = text + "\n[" + name + "]: ";
        std::string line;
        if (!read_line(prompt.c_str(), line, "the next volume")) return false;
        if (!line.empty() && capacity > 0) {
            char expanded[1024];
            if (!expand_home(line.c_str(), std::getenv("HOME"), expanded, sizeof expanded))
                std::snprintf(expanded, sizeof expanded, "%s", line.c_str());
            std::snprintf(name, static_cast<size_t>(capacity), "%s", expanded);
        }
        return true;
    }

    ReplaceAnswer ask_replace(char* name, int capacity, uint32_t size, uint32_t dos_time) override {
        std::string exists = dialog_text("REPLACEFILEDLG", "The following file already exists");
        // Both files' size and date, as the Windows prompt shows them.
        std::string existing;
        struct stat st;
        if (lstat(name, &st) == 0) {
            struct tm local;
            time_t t = st.st_mtime;
            localtime_r(&t, &local);
            existing = size_and_date(static_cast<uint64_t>(st.st_size), local.tm_year + 1900, local.tm_mon + 1,
                                     local.tm_mday, local.tm_hour, local.tm_min);
        }
        std::string incoming = size_and_date(size, static_cast<int>(1980 + (dos_time >> 25)),
                                             static_cast<int>((dos_time >> 21) & 15), static_cast<int>((dos_time >> 16) & 31),
                                             static_cast<int>((dos_time >> 11) & 31), static_cast<int>((dos_time >> 5) & 63));
        char prompt[2400];
        std::snprintf(prompt, sizeof prompt,
                      "%s: %s\n%s%s  new:      %s\n"
                      "Replace? [y]es, yes to [a]ll, [r]ename, [n]o, no to a[l]l, [c]ancel: ",
                      exists.c_str(), printable(name, false).c_str(), existing.empty() ? "" : "  existing: ",
                      existing.empty() ? "" : (existing + "\n").c_str(), incoming.c_str());
        std::string line;
        for (;;) {
            if (!read_line(prompt, line, "the replace question")) return ReplaceAnswer::Cancel;
            char c = line.empty() ? 0 : static_cast<char>(line[0] | 0x20);
            switch (c) {
                case 'y': return ReplaceAnswer::Replace;
                case 'a': return ReplaceAnswer::ReplaceAll;
                case 'n': return ReplaceAnswer::Skip;
                case 'l': return ReplaceAnswer::SkipAll;
                case 'c': return ReplaceAnswer::Cancel;
                case 'r':
                    // A cancelled rename brings the replace question back.
                    if (ask_rename(name, capacity)) return ReplaceAnswer::Rename;
                    if (input_ended_) return ReplaceAnswer::Cancel;
                    break;
                default:
                    if (!interactive()) return ReplaceAnswer::Cancel;
            }
        }
    }

    bool ask_rename(char* name, int capacity) override {
        std::string prompt = dialog_text("RENAMEDLG", "Rename file") + " " + printable(name, false) + " " +
                             dialog_text("RENAMEDLG", "to") + ": ";
        std::string line;
        // An empty name is no name: ask again until one is typed.
        do {
            if (!read_line(prompt.c_str(), line, "the new name")) return false;
        } while (line.empty());
        if (capacity > 0) std::snprintf(name, static_cast<size_t>(capacity), "%s", line.c_str());
        return true;
    }

    bool write_error_prompt(const char* text) override {
        std::string prompt = std::string(text) + "\n[r]etry or [c]ancel? ";
        std::string line;
        if (!read_line(prompt.c_str(), line, "the write error question")) return false;
        return !line.empty() && (line[0] | 0x20) == 'r';
    }

    bool ask_yes_no(const char* text, const char* caption) override {
        std::string prompt = std::string(caption && *caption ? caption : "") + (caption && *caption ? ": " : "") +
                             text + " [y/n] ";
        std::string line;
        for (;;) {
            if (!read_line(prompt.c_str(), line, "a yes/no question")) return false;
            if (!line.empty() && (line[0] | 0x20) == 'y') return true;
            if (!line.empty() && (line[0] | 0x20) == 'n') return false;
            if (!interactive()) return false;
        }
    }

    void message_box(const char* text, const char* caption) override {
        clear_progress();
        if (caption && *caption) say(std::string(caption) + ": " + text + "\n");
        else say(std::string(text) + "\n");
    }

    void pump_one_message() override {}

    // Enter presses Close; the end of input closes at once.
    bool wait_for_message() override {
        std::string line;
        if (!read_line("Press Enter to close. ", line, nullptr)) return false;
        if (handlers_) handlers_->on_install();
        return true;
    }

    void use_services(const TerminalServices& services) override { g_services = services; }
    void set_output_style(bool quiet, bool verbose, bool no_colour) override {
        quiet_ = quiet;
        verbose_ = verbose;
        no_colour_ = no_colour;
        colour_ = -1;
    }

    void set_unattended(bool unattended) override { unattended_ = unattended; }

    void show_closing_line(uint64_t files, uint64_t bytes, const char* destination, uint32_t milliseconds) override {
        finish_progress(!error_seen_);
        if (quiet_) return;
        say(closing_line(files, bytes, destination, milliseconds) + "\n");
    }

private:
    static bool interactive() { return isatty(0) != 0; }

    bool colour() {
        if (colour_ < 0)
            colour_ = colour_allowed(isatty(2) != 0, std::getenv("TERM"), std::getenv("NO_COLOR"), no_colour_) ? 1 : 0;
        return colour_ == 1;
    }

    // A progress line is redrawn with '\r': only on a terminal that can
    // (TERM=dumb cannot, and gets plain lines).
    bool progress_terminal() {
        if (progress_tty_ < 0) {
            const char* term = std::getenv("TERM");
            progress_tty_ = isatty(2) && !(term && std::strcmp(term, "dumb") == 0) ? 1 : 0;
        }
        return progress_tty_ == 1;
    }

    // Columns of the terminal on standard error (COLUMNS, then 80, when it
    // cannot tell).
    static int32_t width() {
        struct winsize size;
        if (ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
        const char* columns = std::getenv("COLUMNS");
        int32_t n = columns ? std::atoi(columns) : 0;
        return n > 0 ? n : 80;
    }

    // Text wrapped at spaces to the terminal's width (as it is elsewhere).
    std::string fitted(const std::string& text) {
        return progress_terminal() ? wrap_text(text, width()) : text;
    }

    static void say(const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }

    void draw_progress() {
        if (quiet_ || !progress_terminal()) return;
        std::string line = progress_line(percent_ < 0 ? 0 : percent_, label_.c_str(), width());
        int32_t columns = text_columns(line);
        // Blank out what a longer previous line left behind.
        std::string pad(static_cast<size_t>(std::max(0, drawn_columns_ - columns)), ' ');
        say("\r" + line + pad);
        drawn_columns_ = columns;
        progress_drawn_ = progress_drawn_before_ = true;
    }

    void clear_progress() {
        if (!progress_drawn_) return;
        std::string blank(static_cast<size_t>(drawn_columns_) + 2, ' ');
        blank.front() = '\r';
        blank.back() = '\r';
        say(blank);
        progress_drawn_ = false;
        drawn_columns_ = 0;
    }

    // The end of the run: a finished run shows its bar at 100 % and keeps it.
    void finish_progress(bool completed) {
        if (!progress_drawn_before_) return;
        if (completed) {
            percent_ = 100;
            label_.clear();
            draw_progress();
            say("\n");
            progress_drawn_ = false;
            drawn_columns_ = 0;
        } else {
            clear_progress();
        }
        progress_drawn_before_ = false;
    }

    // Where a question is written: nowhere when standard input is not a
    // terminal (one line per prompt, no echo of the question); standard
    // error when it is a terminal; otherwise the terminal itself.
    void write_prompt(const char* prompt) {
        if (!interactive()) return;
        if (isatty(2)) {
            say(prompt);
            return;
        }
        if (tty_ < 0) tty_ = open("/dev/tty", O_WRONLY | O_CLOEXEC);
        if (tty_ >= 0) {
            size_t n = std::strlen(prompt);
            while (n > 0) {
                ssize_t w = write(tty_, prompt, n);
                if (w <= 0) break;
                prompt += w;
                n -= static_cast<size_t>(w);
            }
            return;
        }
        say(prompt);
    }

    // One line from standard input; false at its end. The first question
    // that meets the end says in one line which answer was missing.
    bool read_line(const char* prompt, std::string& line, const char* needed) {
        clear_progress();
        line.clear();
        if (unattended_ && (!needed || interactive())) return refuse_question(needed, "");
        write_prompt(prompt);
        int c = EOF;
        if (!input_ended_)
            while ((c = std::fgetc(stdin)) != EOF && c != '\n') line += static_cast<char>(c);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        bool ended = c == EOF && line.empty();
        if (ended && !input_ended_) {
            input_ended_ = true;
            if (needed) {
                if (interactive()) write_prompt("\n");
                say(std::string("mossvik-sfx: no answer to ") + needed +
                    ": standard input has ended (-s, -d DIR and --overwrite=all|skip need no answers)\n");
            }
        }
        if (!ended && needed) log_answer(prompt, line.c_str());
        return !ended;
    }

    // -s on a terminal: no person is asked (an unattended run never waits);
    // one line says which answer was missing (as an error line), and the
    // answer is Cancel. Without a terminal the question reads its one line
    // as always (answers given in advance; the end of input is Cancel).
    bool refuse_question(const char* needed, const char* hint) {
        if (!needed || input_ended_) return false;
        input_ended_ = true;
        error_seen_ = true;
        char text[512];
        std::snprintf(text, sizeof text, "%smossvik-sfx: no answer to %s: -s asks no question%s%s\n",
                      colour() ? "\x1b[1;31m" : "", needed, hint, colour() ? "\x1b[0m" : "");
        say(text);
        return false;
    }

    // Without a terminal on standard input, the question and the answer read
    // go to standard error as one line, so a log shows what was answered.
    void log_answer(const char* prompt, const char* answer) {
        if (interactive()) return;
        std::string question = printable(prompt ? prompt : "", true);
        while (!question.empty() && (question.back() == ' ' || question.back() == '\n')) question.pop_back();
        std::replace(question.begin(), question.end(), '\n', ' ');
        std::fprintf(stderr, "mossvik-sfx: asked \"%s\", read \"%s\"\n", question.c_str(),
                     printable(answer, false).c_str());
        std::fflush(stderr);
    }

    // A password line straight into the caller's buffer (no other copy is
    // made; a longer line is cut); echo is off while it is typed on a
    // terminal, and an interrupt in the middle gives the terminal its echo
    // back before the process ends.
    bool read_secret(const char* prompt, char* out, int capacity) {
        if (capacity <= 0) return false;
        out[0] = 0;
        clear_progress();
        if (unattended_ && interactive())
            return refuse_question("the password question", " (give --password-file FILE or --password-env NAME)");
        const bool terminal = interactive();
        bool ended = true, too_long = false;
        auto show = [](const char* text, void* ui) { static_cast<ConsoleUi*>(ui)->write_prompt(text); };
        if (!input_ended_ && g_services.read_hidden_line)
            ended = !g_services.read_hidden_line(stdin, prompt, show, this, out, capacity, too_long);
        else
            write_prompt(prompt);
        if (terminal) write_prompt("\n");
        if (ended && !input_ended_) {
            input_ended_ = true;
            say("mossvik-sfx: no answer to the password question: standard input has ended\n");
        }
        if (!ended) log_answer(prompt, "(the password, not shown)");
        return !ended;
    }

    // The destination question: Enter keeps the shown folder, a number picks
    // one of the script's choices, anything else is the folder to use.
    bool ask_destination() {
        std::string prompt;
        for (size_t i = 0; i < choices_.size(); ++i) {
            char row[1200];
            std::snprintf(row, sizeof row, "  %zu) %s\n", i + 1, choices_[i].c_str());
            prompt += row;
        }
        prompt += "Destination folder [" + destination_ + "]: ";
        std::string line;
        for (;;) {
            if (!read_line(prompt.c_str(), line, "the destination folder question")) return false;
            if (line.empty()) return true;
            char* end = nullptr;
            unsigned long n = std::strtoul(line.c_str(), &end, 10);
            bool number = !choices_.empty() && end && *end == 0 && line[0] >= '0' && line[0] <= '9';
            if (number && n >= 1 && n <= choices_.size()) {
                destination_ = choices_[n - 1];
                return true;
            }
            if (number && interactive()) {
                prompt = "Destination folder [" + destination_ + "]: ";
                continue;
            }
            destination_ = line;
            return true;
        }
    }

    StartDialogHandlers* handlers_ = nullptr;
    bool exists_ = false, ended_ = false, shown_ = false, install_queued_ = false;
    bool destination_enabled_ = true, close_label_ = false;
    bool progress_drawn_ = false, progress_drawn_before_ = false, error_seen_ = false, input_ended_ = false;
    bool quiet_ = false, verbose_ = false, no_colour_ = false, unattended_ = false;
    int result_ = 0, percent_ = -1, progress_tty_ = -1, colour_ = -1, tty_ = -1;
    int32_t drawn_columns_ = 0;
    std::string title_, destination_, start_text_, label_;
    std::vector<std::string> choices_;
};

}  // namespace

SfxUi& the_ui() {
    static ConsoleUi ui;
    return ui;
}

}  // namespace mv
