// The Linux module's command line: GNU-style options, then the tail.
#include <cstdio>
#include <cstring>
#include <vector>

#include "control/linux_options.h"
#include "control/linux_password.h"
#include "control/linux_run.h"
#include "control/module_command_line.h"
#include "control/sfx_context.h"
#include "crypt/secure_wipe.h"
#include "extract/run_state.h"
#include "platform/message_text.h"
#include "platform/os_secrets.h"
#include "ui/sfx_ui.h"

namespace mv {

int32_t read_module_command_line(SfxContext& c) {
    the_ui().use_services({message_text,
                           [](const char* text, char* out, int32_t capacity, const char* dialog_name) {
                               translate_text(text, out, capacity, dialog_name, TextKind::WindowText);
                           },
                           os::read_hidden_line});
    std::vector<const char*> args;
    for (int32_t i = 1; i < program_argument_count(); ++i) args.push_back(program_argument(i));
    LinuxOptions o;
    if (!parse_linux_options(static_cast<int32_t>(args.size()), args.data(), o)) {
        std::fprintf(stderr, "mossvik-sfx: %s\nTry '%s --help'.\n", o.error,
                     program_argument(0) ? program_argument(0) : "mossvik-sfx");
        return kExitFatal;
    }
    if (o.mode == RunMode::Help || o.mode == RunMode::Version) {
        if (o.mode == RunMode::Help) {
            // The usage line names the file as it was run (./setup.run).
            char usage[1200];
            linux_usage_line(program_argument(0), usage, sizeof usage);
            std::fputs(usage, stdout);
        }
        std::fputs(o.mode == RunMode::Help ? linux_help_text() : linux_version_text(), stdout);
        std::fflush(stdout);
        return kExitSuccess;
    }
    std::memcpy(c.command_tail, o.tail, sizeof c.command_tail);
    if (o.silent) {
        c.silent = 1;
        c.silent_switch = true;
        c.unattended = true;
        the_ui().set_unattended(true);
    }
    c.linux_rules = true;
    c.accept_license = o.accept;
    c.wait_for_setup = o.wait;
    c.no_space_check = o.no_space_check;
    std::memcpy(c.target, o.target, sizeof c.target);
    std::memcpy(c.verify_key, o.verify_key, sizeof c.verify_key);
    c.run_mode = o.mode == RunMode::List    ? kRunList
                 : o.mode == RunMode::Check ? kRunCheck
                 : o.mode == RunMode::Info  ? kRunInfo
                                            : kRunInstall;
    c.no_exec = o.no_exec;
    if (o.overwrite_given) {
        c.overwrite_all = o.overwrite == OverwriteChoice::All;
        c.skip_all = o.overwrite == OverwriteChoice::Skip;
    }
    // A run that lists or checks writes results, not progress.
    the_ui().set_output_style(o.quiet || c.run_mode != kRunInstall, o.verbose, o.no_color);
    char error[256];
    PasswordSourceResult p = read_password_source(o, c.password, sizeof c.password, error, sizeof error);
    if (p == PasswordSourceResult::Failed) {
        secure_wipe(c.password, sizeof c.password);
        std::fprintf(stderr, "mossvik-sfx: %s\n", error);
        return kExitFatal;
    }
    if (p == PasswordSourceResult::Taken && password_file_exposed(o))
        std::fprintf(stderr, "mossvik-sfx: warning: the password file %s is readable by others\n", o.password_file);
    return -1;
}

int32_t run_without_installing(SfxContext& c) {
    if (c.run_mode == kRunInstall) return -1;
    int32_t code = c.run_mode == kRunList    ? list_module_entries(c.module_path)
                   : c.run_mode == kRunInfo ? show_module_info(c.module_path)
                                            : check_module_entries(c.module_path);
    if (code == 0 && run_state().error_lines > 0) code = kExitWarning;
    return code;
}

}  // namespace mv
