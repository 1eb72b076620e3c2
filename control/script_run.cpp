/*
 * Runs one phase of the archive's installer script by handing run_script the process-wide context,
 * the script text and a host object that carries out what the script asks for. Requests that
 * change the start dialog are dropped while that dialog does not exist; questions, stop requests,
 * environment reads and installer actions go through regardless. The host keeps no state of its
 * own and works on sfx(), run_state() and the UI, so a fresh one serves each phase.
 */
#include "control/script_run.h"

#include "control/installer_actions.h"
#include "control/script_commands.h"
#include "extract/run_state.h"
#include "platform/os.h"
#include "platform/os_actions.h"
#include "ui/sfx_ui.h"

namespace mv {
namespace {

// The script's window operations go to the start dialog (nothing in phase
// Exit, when it is gone); its actions are the installer actions.
class FlowScriptHost final : public ScriptHost {
public:
    void set_title(const char* text) override {
        if (window()) the_ui().set_title(text);
    }
    void set_destination(const char* path) override {
        if (window()) the_ui().set_destination(path);
    }
    void add_destination_choice(const char* path) override {
        if (window()) the_ui().add_destination_choice(path);
    }
    bool ask_yes_no(const char* question, const char* title) override { return the_ui().ask_yes_no(question, title); }
    void end_start_dialog(int result) override {
        if (window()) the_ui().end_start_dialog(result);
    }
    void request_stop() override { run_state().state = kStateStopRequested; }
    bool running() override { return run_state().state == kStateRunning; }
    bool get_environment(const char* name, char* out, uint32_t capacity) override {
        return os::get_environment(name, out, capacity);
    }
    bool program_files_folder(char* out, uint32_t capacity) override {
        return os::program_files_folder(out, capacity);
    }
    void read_saved_destination(char* text, size_t capacity) override { mv::read_saved_destination(text, capacity); }
    void temp_folder_name(char* out, size_t capacity) override { mv::temp_folder_name(out, capacity); }
    void run_program(const char* command, bool presetup) override { mv::run_program(command, presetup); }
    void delete_matching(const char* mask) override { mv::delete_matching(mask); }
    void make_shortcut(const char* const fields[kScriptFields]) override { mv::make_shortcut(fields); }

private:
    // The flag is set at the start of on_init and cleared once run_start_dialog returns, so in
    // phase Exit it drops window calls before the UI is even asked.
    static bool window() { return sfx().dialog && the_ui().start_dialog_exists(); }
};

}  // namespace

void run_script_phase(ScriptPhase phase) {
    SfxContext& c = sfx();
    // The length is tested before the cast to size_t, where a negative value would turn into a
    // huge one.
    if (c.script_length <= 0 || !c.script) return;
    FlowScriptHost host;
    run_script(host, c, c.script, static_cast<size_t>(c.script_length), phase);
}

}  // namespace mv
