// The installer script: the command table (a row per command and phase: its
// name, the phases it acts in and its handler), and run_script, which reads
// the whole script again in every phase and carries out the commands of that
// phase in the order of their lines. A new command is a name here, a row and
// its handler in script_commands.cpp.
//
// What a command changes in the run (silence, replace policy, texts, the
// temporary mode, the saved-path flag) goes into SfxContext; what it asks of
// the window or the system goes through a ScriptHost, so the script can run
// against the real dialogs and actions or against a recording test host.
#pragma once
#include <cstddef>
#include <cstdint>

#include "control/sfx_context.h"
#include "control/script_lines.h"

namespace mv {

// The start text stops growing at this size; later Text commands are
// dropped, so thousands of Text blocks cost bounded memory.
inline constexpr uint32_t kStartTextLimit = 1u << 20;

class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    // The start dialog.
    virtual void set_title(const char* text) = 0;
    virtual void set_destination(const char* path) = 0;
    virtual void add_destination_choice(const char* path) = 0;
    virtual bool ask_yes_no(const char* question, const char* title) = 0;
    virtual void end_start_dialog(int result) = 0;
    // The run's state word: a stop request (the user declined), and whether
    // the run is still going.
    virtual void request_stop() = 0;
    virtual bool running() = 0;
    // The environment and the program-files folder.
    virtual bool get_environment(const char* name, char* out, uint32_t capacity) = 0;
    virtual bool program_files_folder(char* out, uint32_t capacity) = 0;
    // Installer actions.
    virtual void read_saved_destination(char* text, size_t capacity) = 0;
    virtual void temp_folder_name(char* out, size_t capacity) = 0;
    virtual void run_program(const char* command, bool presetup) = 0;
    virtual void delete_matching(const char* mask) = 0;
    virtual void make_shortcut(const char* const fields[kScriptFields]) = 0;
};

// What the rest of the module knows a command by (the listing of --info, the
// checks before actions run); None for a word that is no command.
enum class ScriptKeyword { None, Delete, Text, Title, Path, Silent, Overwrite, Setup, TempMode, License,
                           Presetup, ExtSign, Shortcut, SavePath, MarkOfTheWeb };

// The table entry of a keyword (letter case ignored), None when unknown.
ScriptKeyword find_script_keyword(const char* keyword);

// Runs every command of `script` that acts in `phase`. A null or empty
// script does nothing.
void run_script(ScriptHost& host, SfxContext& context, const char* script, size_t length, ScriptPhase phase);

// The destination a Path value gives (before the saved destination).
void resolve_script_path(ScriptHost& host, const char* value, char* out, size_t capacity);

// The TempMode question and title from the command's value and fields.
void temp_mode_question(const ScriptCommand& command, char* question, char* title);

}  // namespace mv
