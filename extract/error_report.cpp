// Error state, information-window lines and the fatal exit.
#include "extract/error_report.h"

#include <cstring>

#include "control/messages.h"
#include "control/sfx_context.h"
#include "crypt/key_deriver.h"
#include "crypt/secure_wipe.h"
#include "extract/info_log.h"
#include "extract/text_format.h"
#include "platform/disk_file.h"
#include "platform/file_reports.h"
#include "platform/os.h"
#include "ui/sfx_ui.h"

namespace mv {
namespace {

uint32_t g_error_code = 0;  // process-wide
void (*g_pre_exit_step)() = nullptr;

void write_line(const char* text, bool error) {
    SfxContext& c = sfx();
    if (!c.info_window_used) {
        the_ui().clear_info_window();
        c.info_window_used = true;
    }
    the_ui().write_info_line(text, error);
    log_info_line(text, error);
}

void file_report(int message_id, const char* name) { report_error(message_text(message_id), name); }

}  // namespace

void set_error(int code) {
    uint32_t c = static_cast<uint32_t>(code);
    if (c == 1 || c == 255) {
        if (g_error_code == 0) g_error_code = c;
    } else if (c == 2) {
        if (g_error_code == 0 || g_error_code == 1) g_error_code = c;
    } else {
        g_error_code = c;
    }
}

int error_code() { return static_cast<int>(g_error_code); }
void reset_error() { g_error_code = 0; }

void error_line(const char* text) {
    if (!text) {
        ++sfx().error_lines;
        return;
    }
    if (!*text) return;
    write_line(text, true);
    ++sfx().error_lines;
}

void report_error(const char* format, const char* a, const char* b) {
    if (sfx().state != kStateRunning || !format || !*format) return;
    char text[1024];
    format_text(text, sizeof text, format, a, b);
    error_line(text);
}

void info_line(const char* format, const char* a) {
    char text[1024];
    format_text(text, sizeof text, format, a);
    if (text[0]) write_line(text, false);
}

bool show_progress(const char* name, bool skipping) {
    info_line(message_text(skipping ? kMsgSkipping : kMsgExtracting), name);
    the_ui().pump_one_message();
    return sfx().state == kStateRunning;
}

bool write_error_prompt(const char* file_name) {
    char text[1024];
    format_text(text, sizeof text, message_text(kMsgWriteFailed), file_name);
    return the_ui().write_error_prompt(text);
}

void out_of_memory() {
    error_line(message_text(kMsgNoMemory));
    fatal_exit(kExitMemory);
}

void fatal_exit(int code) {
    set_error(code);
    DiskFile::close_all();
    if (g_pre_exit_step) g_pre_exit_step();
    secure_wipe(sfx().password, sizeof sfx().password);
    wipe_key_cache();
    os::exit_process(code);
}

void set_pre_exit_step(void (*step)()) { g_pre_exit_step = step; }

void install_file_reports() {
    FileReports r;
    r.report = file_report;
    r.set_error = set_error;
    r.fatal_exit = [](int code) { fatal_exit(code); };
    r.write_error_prompt = write_error_prompt;
    set_file_reports(r);
}

}  // namespace mv
