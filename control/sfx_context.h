// SfxContext: the one process-wide record of a run as the flow sees it: the
// module, the command line, the script's settings and the start window's
// state. The state word, the error code and the error-line count live with
// the extraction layer (extract/run_state.h), which the flow reads.
#pragma once
#include <cstdint>

#include "extract/run_state.h"

namespace mv {

class HtmlViewer;

enum class ScriptPhase { Prepare, StartDialog, LicenseDialog, Accepted, PreExtract, DeleteOld, PostExtract, Exit };

struct SfxContext {
    char module_path[1024];
    char command_tail[1024];
    int32_t silent;
    bool silent_switch;
    char* script;
    int32_t script_length;
    char* start_text;
    char* license_text;
    char* title;  // window title from the script (null: the dialog's own)
    char script_destination[1024];
    bool temp_mode;
    bool keep_temp_folder;
    bool save_path;
    int32_t overwrite_all;
    int32_t skip_all;
    char password[128];
    bool info_window_used;
    int32_t extracting;
    int32_t finished;
    int32_t fatal_stop;
    bool dialog;  // the start dialog exists
    // Installer script state (appended).
    char uninstall_title[256];  // Uninstall=: leave an uninstaller, under this name (empty: none)
    char uninstall_publisher[256];  // its second field: the publisher the system's list shows
    char license_title[1024];   // the license window's title from the script (empty: its own)
    uint32_t start_text_length;  // bytes in start_text (without the terminator)
    uint32_t start_text_capacity;
    uint32_t license_text_size;  // bytes of license_text's block (with the terminator)
    char temp_folder[1024];      // the temporary folder this run chose (empty: none)
    bool temp_folder_created;    // Install created that folder (it did not exist before)
    // Set by the Linux module's options; zero on Windows.
    char target[1024];  // -d, --target: the destination, over the script's
    int32_t run_mode;   // kRunInstall, kRunList or kRunCheck
    bool no_exec;       // --noexec: no Setup, no Presetup, no shortcuts
    // The key the file must be signed by (--verify-key, /verify=): a key in
    // text or a file of keys; empty: none given.
    char verify_key[1024];
    bool no_zone_mark;  // the script's MarkOfTheWeb=0: extracted files get no Zone.Identifier
    bool accept_license;   // --accept: the license question is answered yes
    bool unattended;       // -s (Windows /s): the run never waits and never asks (prompts, boxes, Close)
    bool wait_for_setup;   // --wait: wait for Setup and end with its exit code
    bool no_space_check;   // --no-space-check: no free-space check before writing
    // The Linux module's own rules (control/linux_checks.h): the archive and
    // the free space checked before writing, no shortcut and no Setup after
    // an error, a Setup that cannot be started an error line, the system's
    // reason for a destination that cannot be used.
    bool linux_rules;
    int32_t setup_exit_code;  // --wait: the Setup program's exit code
    bool setup_waited;        // --wait: setup_exit_code is known
    // The Windows installer's switches and the end of a stopped run.
    int32_t command_overwrite;  // /overwrite=: 0 not given, 1 replace all, 2 skip all
    bool stop_confirmed;        // the user answered Yes to "Stop the installation?"
    bool showed_script_text;    // the script's Text was shown in the start window
    bool relaunched;            // Windows /relaunched: started again with full rights, Install pressed
};

// What a run does (SfxContext::run_mode).
inline constexpr int32_t kRunInstall = 0, kRunList = 1, kRunCheck = 2, kRunInfo = 3;

// The single instance (zero-filled at start).
SfxContext& sfx();

// Give back the script's start text and license text (memory of the
// allocation hook); each pointer is null afterwards.
void release_start_text(SfxContext& c);
void release_license_text(SfxContext& c);

}  // namespace mv
