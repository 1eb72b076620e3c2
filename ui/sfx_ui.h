// The user-interface operations the module's flow needs. ui/win32 implements
// them with the real dialogs, ui/console with the terminal, and tests with a
// scripted backend. Texts are ANSI byte strings (UTF-8 on Linux).
#pragma once
#include <cstdint>
#include <cstdio>

#include "ui/replace_answer.h"

namespace mv {

// The flow's side of the start dialog: the UI calls these from its modal loop.
class StartDialogHandlers {
public:
    virtual ~StartDialogHandlers() = default;
    virtual void on_init() = 0;     // the dialog's initialisation
    virtual void on_install() = 0;  // control 1
    virtual void on_cancel() = 0;   // control 2 or the close box
};

// What the terminal UI takes from the layers below its own, lent by the flow:
// string-table messages by id (valid for a few further requests, "" for an id
// without text) and a dialog's window texts (context: the dialog's resource
// name), both translated as the run's translation table says, and a line read
// with the terminal's echo off (os::read_hidden_line: false at the end of
// input with nothing read).
struct TerminalServices {
    const char* (*message)(int id);
    void (*window_text)(const char* text, char* out, int32_t capacity, const char* dialog_name);
    bool (*read_hidden_line)(std::FILE* in, const char* prompt, void (*show)(const char* prompt, void* context),
                             void* context, char* out, int32_t capacity, bool& too_long);
};

class SfxUi {
public:
    virtual ~SfxUi() = default;

    // Start dialog. run_start_dialog is modal: it calls handlers.on_init()
    // once, then on_install/on_cancel as the user acts, until end_start_dialog.
    virtual int run_start_dialog(StartDialogHandlers& handlers) = 0;
    virtual void end_start_dialog(int result) = 0;
    virtual bool start_dialog_exists() const = 0;
    // Press Install: synchronous runs on_install now; otherwise it is queued
    // and runs from the modal loop after the window is shown.
    virtual void press_install(bool synchronous) = 0;
    virtual void show_start_dialog() = 0;
    virtual void set_title(const char* text) = 0;
    virtual void set_destination(const char* path) = 0;
    virtual void add_destination_choice(const char* path) = 0;
    virtual void get_destination(char* out, int capacity) = 0;
    // The destination field, the Browse button and the Install button.
    virtual void enable_destination(bool enabled) = 0;
    virtual void enable_browse(bool enabled) = 0;
    virtual void enable_install(bool enabled) = 0;
    // Install turns into Close (the window then waits for the user).
    virtual void set_install_label(const char* text) = 0;
    virtual void focus_info_window() = 0;
    // The destination field gets the focus with its text selected (a folder
    // that could not be entered is typed again).
    virtual void focus_destination() {}

    // Start text (HTML) over the info window; hidden by the first info line.
    virtual void show_start_text(const char* html) = 0;
    // Information window: one line; error lines are bold dark red.
    virtual void write_info_line(const char* text, bool error) = 0;
    virtual void clear_info_window() = 0;
    virtual void set_progress(uint32_t position, uint32_t total) = 0;

    // License dialog (modal). True when accepted.
    virtual bool run_license_dialog(const char* title, const char* html) = 0;

    // Prompts. Each returns false on Cancel.
    virtual bool ask_password(const char* shown_name, char* out, int capacity) = 0;
    virtual bool ask_next_volume(char* name_in_out, int capacity) = 0;
    // name_in_out receives the new name when the answer is Rename.
    virtual ReplaceAnswer ask_replace(char* name_in_out, int capacity, uint32_t size,
                                      uint32_t dos_time) = 0;
    virtual bool ask_rename(char* name_in_out, int capacity) = 0;
    virtual bool write_error_prompt(const char* text) = 0;   // Retry = true
    virtual bool ask_yes_no(const char* text, const char* caption) = 0;
    virtual void message_box(const char* text, const char* caption) = 0;

    // Take at most one pending window message and dispatch it.
    virtual void pump_one_message() = 0;
    // Waits for the next window message and dispatches it (console: waits
    // for Enter and presses Close). False when no message can come any more
    // (the application is quitting, or standard input has ended).
    virtual bool wait_for_message() = 0;

    // Hides the start dialog while a started program runs; true when it was
    // visible and is now hidden (show_start_dialog brings it back).
    virtual bool hide_start_dialog() { return false; }
    // Terminal forms; the dialog backend keeps its windows as they are and
    // ignores these.
    // What the terminal borrows (the dialogs read their texts from the
    // module's text lookup as each dialog opens). Until this is called the
    // terminal shows its prompts untranslated, without string-table words,
    // and reads no password.
    virtual void use_services(const TerminalServices& /*services*/) {}
    // How the run speaks: quiet shows only errors, verbose every line also
    // on a terminal; no_colour switches colour off.
    virtual void set_output_style(bool /*quiet*/, bool /*verbose*/, bool /*no_colour*/) {}
    // An unattended run (-s on Linux): nothing is waited for, and no person
    // at a terminal is asked; such a question is answered Cancel with one
    // line saying which answer was missing.
    virtual void set_unattended(bool /*unattended*/) {}
    // The closing line of a run that wrote files into the destination.
    virtual void show_closing_line(uint64_t /*files*/, uint64_t /*bytes*/, const char* /*destination*/,
                                   uint32_t /*milliseconds*/) {}
    // The stored password was wrong for shown_name: says so and asks again.
    // True with a new password in out; false when no person can be asked
    // (the run then goes on as without this question).
    virtual bool ask_password_again(const char* /*shown_name*/, int32_t /*tries_left*/, char* /*out*/,
                                    int /*capacity*/) {
        return false;
    }
    // True when every prompt is put to a person, so that a false answer to
    // ask_password_again is that person's Cancel.
    virtual bool prompts_in_person() const { return false; }
    // True when a finished install the user watched ends in a window that
    // says so (Close, and where the files went) rather than closing at once.
    virtual bool shows_finish_state() const { return false; }
};

// The backend linked into this configuration.
SfxUi& the_ui();

}  // namespace mv
