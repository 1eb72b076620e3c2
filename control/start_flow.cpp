#include "control/start_flow.h"

#include <cstdlib>
#include <cstring>

#include "common/text_format.h"
#include "control/elevation.h"
#include "control/flow_reporter.h"
#include "control/info_log.h"
#include "control/installer_actions.h"
#include "control/linux_checks.h"
#include "control/messages.h"
#include "control/module_command_line.h"
#include "control/script_run.h"
#include "control/signature_check.h"
#include "control/sfx_context.h"
#include "crypt/key_deriver.h"
#include "crypt/password_units.h"
#include "crypt/secure_wipe.h"
#include "extract/archive_comment.h"
#include "extract/error_report.h"
#include "extract/extractor.h"
#include "extract/run_state.h"
#include "extract/zone_mark.h"
#include "platform/creation_journal.h"
#include "platform/disk_file.h"
#include "platform/encodings.h"
#include "platform/file_system.h"
#include "platform/lead_bytes.h"
#include "platform/os.h"
#include "platform/os_signals.h"
#include "platform/os_modes.h"
#include "platform/os_reason.h"
#include "platform/text_copy.h"
#include "ui/dialog_hook_seam.h"
#include "ui/sfx_ui.h"

namespace mv {
namespace {

// Passwords are hashed as UTF-16 units of the ANSI text.
size_t ansi_password_units(const char* narrow, char16_t* units, size_t capacity) {
    char16_t wide[1024];
    // A failed conversion counts as an empty password, so the result is 0 units. The units get no
    // terminator; the returned count is their only length.
    if (!ansi_to_wide(narrow, wide, 1024)) wide[0] = 0;
    size_t n = 0;
    while (wide[n] && n < capacity) {
        units[n] = wide[n];
        ++n;
    }
    secure_wipe(wide, sizeof wide);
    return n;
}

// The default start text is six messages in a row.
constexpr int kStartTextLines = 6;

void show_default_text() {
    char text[1024];
    text[0] = 0;
    size_t n = 0;
    for (int id = kMsgStartText; id < kMsgStartText + kStartTextLines; ++id) {
        const char* m = message_text(id);
        size_t len = std::strlen(m);
        // Room is needed for the blank, the message and the terminator: at n = 1000 a message of
        // 22 bytes still fits (terminator at index 1023), one of 23 ends the text before it.
        if (n + 1 + len >= sizeof text) break;
        text[n++] = ' ';
        std::memcpy(text + n, m, len);
        n += len;
        text[n] = 0;
    }
    if (sfx().silent == 0) the_ui().show_start_text(text);
}

class StartDialog final : public StartDialogHandlers {
public:
    void on_init() override {
        SfxContext& c = sfx();
        SfxUi& ui = the_ui();
        c.dialog = true;
        char folder[1024];
        if (os::current_folder(folder, sizeof folder)) ui.set_destination(folder);

        c.info_window_used = false;
        char* script = nullptr;
        int32_t length = read_archive_comment(c.module_path, &script);
        if (run_stopped()) fatal_exit(run_state().stop_code);
        if (length > 0) {
            c.script = script;
            c.script_length = length;
        }
        run_script_phase(ScriptPhase::Prepare);
        if (!c.info_window_used) show_default_text();
        if (c.script_length > 0) {
            run_script_phase(ScriptPhase::StartDialog);
            if (c.start_text && c.silent == 0) {
                c.showed_script_text = true;
                ui.show_start_text(c.start_text);
                std::free(c.start_text);
                c.start_text = nullptr;
            }
            if (c.silent != 1 && !c.relaunched) {
                // The license window fills itself from the script and ends
                // by itself as accepted when the script has no license text.
                run_script_phase(ScriptPhase::LicenseDialog);
                bool accepted = !c.license_text || c.accept_license ||
                                ui.run_license_dialog(c.license_title, c.license_text);
                std::free(c.license_text);
                c.license_text = nullptr;
                if (!accepted) {
                    if (c.linux_rules) say_line(kMsgLicenseDeclined);
                    run_state().state = kStateStopRequested;
                    ui.end_start_dialog(1);
                    return;
                }
            }
            run_script_phase(ScriptPhase::Accepted);
            if (run_state().state != kStateRunning) return;  // the temporary-mode question was declined
        }
        // A destination given on the command line wins over the script's,
        // and answers the destination question.
        if (c.target[0]) {
            ui.set_destination(c.target);
            ui.enable_destination(false);
        }
        if (c.silent == 2) ui.enable_destination(false);
        if (c.temp_mode) {
            ui.enable_browse(false);
            ui.enable_destination(false);
        }
        if (c.silent != 0 && run_state().state == kStateRunning) ui.press_install(c.silent == 1);
        // The run started again with full rights goes on where the first
        // one was: the license accepted, the destination chosen.
        else if (c.relaunched && run_state().state == kStateRunning) ui.press_install(false);
    }

    void on_install() override { install_action(); }
    void on_cancel() override { cancel_action(); }
};

}  // namespace

void install_action() {
    SfxContext& c = sfx();
    RunState& run = run_state();
    SfxUi& ui = the_ui();
    char destination[1024];
    ui.get_destination(destination, sizeof destination);
    if (c.finished) {
        if (c.fatal_stop) run.state = kStateFinished;
        ui.end_start_dialog(1);
        return;
    }
    if (run.error_lines == 0) ui.clear_info_window();
    ui.focus_info_window();

    if (c.linux_rules && !check_before_writing(destination)) {
        ui.end_start_dialog(0);
        return;
    }
    // A folder this user may not write to (Program Files without full
    // rights): the module runs again with them and this process ends with
    // that run's code. Nobody would answer the system's question in a
    // silent run.
    int32_t relaunch_code = 0;
    if (!c.unattended && !c.temp_mode &&
        relaunch_for_destination(system_elevation(), c.command_tail, destination, c.relaunched, &relaunch_code)) {
        secure_wipe(c.password, sizeof c.password);
        wipe_key_cache();
        os::exit_process(relaunch_code);
    }
    bool existed = file_exists(destination, nullptr);
    // What this install makes is noted from here, so a stop can take it away.
    start_creation_journal();
    os::clear_last_error();
    create_folder_path(destination, nullptr, false);
    if (!os::set_current_folder(destination, nullptr)) {
        if (c.linux_rules) {
            // The system's reason, as every other refusal on Linux gives it.
            char reason[256];
            os::error_reason(os::last_error(), reason, sizeof reason);
            undo_creations();
            report_error(kMsgFolderNotAccessibleBecause, destination, reason);
            set_error(kExitCreate);
            ui.end_start_dialog(0);
            return;
        }
        char reason[256];
        os::last_failure_reason(reason, sizeof reason);
        undo_creations();
        char text[1400];
        if (reason[0])
            format_text(text, sizeof text, "\"%s\"\n%s: %s", destination, message_text(kMsgFolderNotAccessible),
                        reason);
        else
            format_text(text, sizeof text, "\"%s\"\n%s", destination, message_text(kMsgFolderNotAccessible));
        if (c.unattended) {
            ui.write_info_line(text, true);
            log_info_line(text, true);
        } else {
            ui.message_box(text, message_text(kMsgError));
        }
        // A person at the window corrects the folder; a run that nobody
        // watches, or whose field cannot be edited, ends here.
        if (c.silent == 0 && !c.temp_mode) {
            ui.focus_destination();
            return;
        }
        set_error(kExitWarning);
        ++run.error_lines;
        ui.end_start_dialog(0);
        return;
    }
    note_destination_entered(destination, existed);

    c.extracting = 1;
    ui.enable_browse(false);
    ui.enable_destination(false);
    ui.enable_install(false);

    run_script_phase(ScriptPhase::PreExtract);
    run_script_phase(ScriptPhase::DeleteOld);
    // The replace policy as the script left it (Overwrite acts in every phase).
    ExtractionRequest request;
    request.overwrite_all = c.overwrite_all != 0;
    request.skip_all = c.skip_all != 0;
    if (!c.no_zone_mark) process_zone_mark().take_from(c.module_path);
    request.stop_on_wrong_password = c.linux_rules;
    // A choice on the command line wins over the script's.
    if (c.command_overwrite) {
        request.overwrite_all = c.command_overwrite == 1;
        request.skip_all = c.command_overwrite == 2;
    }
    uint32_t started = os::tick_count();
    os::defer_break_signals(true);
    int stop_code = extract_all(c.module_path, request);
    // A break signal that came after the last check still ends the run as one.
    if (!stop_code && os::break_signal_received()) stop_code = kExitUserBreak;
    if (c.stop_confirmed) end_stopped_install();
    if (stop_code) fatal_exit(stop_code);
    os::defer_break_signals(false);
    end_creation_journal();
    // Only a destination that holds a finished install is offered next time.
    if (run.state == kStateRunning) save_destination(destination);
    if (c.linux_rules) say_when_every_file_was_kept();
    if (run.error_lines == 0 && run.state == kStateRunning && run.files_written > 0) {
        char here[1024];
        if (!os::current_folder(here, sizeof here)) copy_text(here, sizeof here, destination);
        ui.show_closing_line(run.files_written, run.bytes_written, here, os::tick_count() - started);
    }
    if (!c.linux_rules || actions_may_follow()) run_script_phase(ScriptPhase::PostExtract);

    ui.enable_install(true);
    c.extracting = 0;
    if (run.error_lines > 0 && c.unattended && !c.linux_rules) {
        // Nobody to read a summary box (a silent Windows run): the exit code
        // and the log tell. The terminal prints its summary without waiting.
        ui.end_start_dialog(1);
        return;
    }
    if (run.error_lines > 0) {
        c.finished = 1;
        ui.set_install_label(message_text(kMsgClose));
        // Error lines make the window visible (a silent run kept it hidden),
        // so the summary box stands over the lines it summarises.
        ui.show_start_dialog();
        int code = error_code();
        int id = code == kExitCreate ? kMsgCreateSummary : code == kExitCrc ? kMsgCorruptSummary : kMsgErrorsSummary;
        ui.message_box(message_text(id), message_text(kMsgError));
        // An unattended run never waits for Close.
        if (c.unattended) ui.end_start_dialog(1);
        return;
    }
    if (c.showed_script_text && !c.unattended && ui.shows_finish_state()) {
        // The window the user read stays, saying the install is done and
        // where it went, until Close.
        char here[1024];
        if (!os::current_folder(here, sizeof here)) copy_text(here, sizeof here, destination);
        char line[1400];
        format_text(line, sizeof line, message_text(kMsgInstalledIn), here);
        ui.write_info_line(line, false);
        log_info_line(line, false);
        c.finished = 1;
        ui.set_install_label(message_text(kMsgClose));
        ui.enable_install(true);
        return;
    }
    ui.end_start_dialog(1);
}

void cancel_action() {
    SfxContext& c = sfx();
    RunState& run = run_state();
    if (c.finished && !c.fatal_stop && run.error_lines == 0) {
        // The window that says the install is done: Cancel or the close box
        // close it as Close does.
        the_ui().end_start_dialog(1);
        return;
    }
    if (c.extracting && !c.stop_confirmed && !c.finished) {
        // Cancel, Esc or the close box while files are written: the box holds
        // the install where it is until the user answers.
        if (!the_ui().ask_yes_no(message_text(kMsgStopQuestion), message_text(kMsgStopCaption))) return;
        if (!c.extracting) return;  // it ended while the question stood
        c.stop_confirmed = true;
    }
    if (c.extracting) run.state = kStateStopRequested;
    if (!c.extracting || run.error_lines == 0) {
        run.state = kStateFinished;
        the_ui().end_start_dialog(0);
    }
}

// The window stays, with Install turned into Close, until the user closes it
// (the state word becomes 2) or no message can come any more.
void wait_for_close() {
    SfxContext& c = sfx();
    SfxUi& ui = the_ui();
    c.finished = 1;
    if (c.dialog && ui.start_dialog_exists()) {
        ui.set_install_label(message_text(kMsgClose));
        // Install was disabled while extracting; Close must be pressable.
        ui.enable_install(true);
    }
    c.extracting = 0;
    c.fatal_stop = 1;
    if (c.dialog && ui.start_dialog_exists() && !c.unattended) {
        ui.show_start_dialog();
        if (c.script_length == 0 && !c.info_window_used) {
            ui.press_install(true);
        } else {
            while (run_state().state != kStateFinished && ui.start_dialog_exists())
                if (!ui.wait_for_message()) break;
        }
        run_state().state = kStateFinished;
    }
    if (c.temp_mode) remove_temp_folder();
}

// A stop the user confirmed: the file being written and everything this
// install made go, and the run ends as a user break without waiting.
void end_stopped_install() {
    SfxContext& c = sfx();
    DiskFile::close_all();
    undo_creations();
    c.extracting = 0;
    c.finished = 1;
    if (c.temp_mode) remove_temp_folder();
    set_error(kExitUserBreak);
    secure_wipe(c.password, sizeof c.password);
    wipe_key_cache();
    os::exit_process(kExitUserBreak);
}

void fatal_exit(int code) {
    if (sfx().stop_confirmed) end_stopped_install();
    set_error(code);
    DiskFile::close_all();
    wait_for_close();
    secure_wipe(sfx().password, sizeof sfx().password);
    wipe_key_cache();
    os::exit_process(code);
}

void sfx_main() {
    SfxContext& c = sfx();
    build_lead_byte_table();
    install_flow_reporter();
    set_password_converter(ansi_password_units);
    open_info_log();

    os::catch_break_signals();
    int32_t end_now = read_module_command_line(c);
    if (end_now >= 0) {
        secure_wipe(c.password, sizeof c.password);
        os::exit_process(end_now);
    }
    if (!os::module_path(c.module_path, sizeof c.module_path)) c.module_path[0] = 0;
    os::set_environment("sfxname", c.module_path);
    load_translations(c.module_path);
    install_translating_dialog_hook();
    // Before the script is read or anything written: a required signature
    // that is missing or does not match ends the run here.
    enforce_own_signature(c);
    int32_t listed = run_without_installing(c);
    if (listed >= 0) {
        // --list and --check: results on standard output, nothing extracted.
        int code = listed;
        secure_wipe(c.password, sizeof c.password);
        wipe_key_cache();
        os::exit_process(code);
    }

    StartDialog dialog;
    the_ui().run_start_dialog(dialog);
    c.dialog = false;
    if (run_state().state == kStateRunning && run_state().error_lines == 0) run_script_phase(ScriptPhase::Exit);
    if (c.temp_mode) remove_temp_folder();
    std::free(c.start_text);
    c.start_text = nullptr;

    secure_wipe(c.password, sizeof c.password);
    wipe_key_cache();
    if (c.script_length > 0) std::free(c.script);
    c.script = nullptr;
    if (error_code() == 0 && run_state().state != kStateRunning) set_error(kExitUserBreak);
    // A run that wrote an error line never ends as a success.
    if (error_code() == 0 && run_state().error_lines > 0) set_error(kExitWarning);
    run_state().state = kStateFinished;
    // --wait: an installation that succeeded ends with the Setup program's code.
    if (c.setup_waited && error_code() == 0) os::exit_process(c.setup_exit_code);
    os::exit_process(error_code());
}

}  // namespace mv
