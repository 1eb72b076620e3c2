#include "control/linux_checks.h"

#include <cstring>

#include "common/text_format.h"
#include "control/archive_survey.h"
#include "control/info_log.h"
#include "control/script_commands.h"
#include "control/script_lines.h"
#include "control/sfx_context.h"
#include "extract/error_report.h"
#include "extract/run_state.h"
#include "platform/control_escape.h"
#include "platform/message_text.h"
#include "platform/os_modes.h"
#include "platform/text_copy.h"
#include "ui/sfx_ui.h"

namespace mv {
namespace {

// Bytes in whole decimal megabytes, rounded up (the printf family stays out
// of the modules).
void shown_size(uint64_t bytes, char* out, int32_t capacity) {
    char number[32];
    const bool small = bytes < 1000000;
    format_decimal(static_cast<int64_t>(small ? bytes : (bytes + 999999) / 1000000), number);
    format_text(out, capacity, small ? "%s bytes" : "%s MB", number);
}

// What extracting may still need beside the files' bytes: a folder or a
// small file takes a block each; a margin of 1 % and 1 MB stands for that.
uint64_t with_margin(uint64_t bytes, uint32_t names) {
    return bytes + bytes / 100 + (1u << 20) + static_cast<uint64_t>(names) * 4096;
}

}  // namespace

void say_line(int id, const char* a) {
    char shown[1024] = "";
    if (a) escape_controls(a, shown, sizeof shown, true);
    char text[1024];
    format_text(text, sizeof text, message_text(id), shown);
    if (!text[0]) return;
    the_ui().message_box(text, nullptr);
    log_info_line(text, false);
}

void say_when_every_file_was_kept() {
    const RunState& run = run_state();
    if (run.files_written == 0 && run.files_kept > 0 && run.error_lines == 0 && run.state == kStateRunning)
        say_line(kMsgEveryFileKept);
}

bool check_before_writing(const char* destination) {
    SfxContext& c = sfx();
    ArchiveSurvey s = survey_archive(c.module_path, c.password, sizeof c.password);
    switch (s.verdict) {
        case SurveyVerdict::Whole:
        // Said by the extraction, which writes nothing then either.
        case SurveyVerdict::NotSurveyed:
        case SurveyVerdict::Unreadable:
            break;
        case SurveyVerdict::CutShort:
            report_error(kMsgArchiveCutShort);
            set_error(kExitCrc);
            return false;
        case SurveyVerdict::Damaged:
            report_error(kMsgArchiveUnreadable);
            set_error(kExitCrc);
            return false;
    }
    uint64_t free_bytes = 0;
    if (!c.no_space_check && s.verdict == SurveyVerdict::Whole && os::free_space(destination, &free_bytes)) {
        const uint64_t needed = with_margin(s.unpacked_bytes, s.files + s.folders);
        if (needed > free_bytes) {
            char size[48];
            shown_size(needed, size, sizeof size);
            report_error(kMsgNotEnoughSpace, destination, size);
            set_error(kExitWrite);
            return false;
        }
    }
    return true;
}

namespace {

// True when the script has a Shortcut or Setup command (that would run).
bool script_has_actions() {
    const SfxContext& c = sfx();
    if (!c.script || c.script_length <= 0 || c.no_exec) return false;
    ScriptReader reader{c.script, static_cast<size_t>(c.script_length), 0};
    static char line[kScriptLineSize];
    while (read_script_line(reader, line)) {
        char* equals = std::strchr(line, '=');
        if (equals) *equals = 0;
        ScriptKeyword k = find_script_keyword(line);
        if (k == ScriptKeyword::Shortcut || k == ScriptKeyword::Setup) return true;
    }
    return false;
}

}  // namespace

bool actions_may_follow() {
    if (run_state().error_lines == 0) return true;
    if (script_has_actions()) report_error(kMsgNoActionsAfterErrors);
    return false;
}

}  // namespace mv
