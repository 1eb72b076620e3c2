#include "control/install_rollback.h"

#include <cstring>

#include "common/text_format.h"
#include "control/info_log.h"
#include "control/install_record.h"
#include "control/messages.h"
#include "control/sfx_context.h"
#include "extract/error_report.h"
#include "platform/creation_journal.h"
#include "platform/install_record_format.h"
#include "platform/os.h"
#include "ui/message_ids.h"
#include "ui/sfx_ui.h"

namespace mv {
namespace {

void running_record_name(const char* destination, char* out, size_t capacity) {
    size_t n = std::strlen(destination);
    const char* between = n && (destination[n - 1] == '\\' || destination[n - 1] == '/') ? "" : "\\";
    format_text(out, static_cast<int32_t>(capacity), "%s%s%s", destination, between, kRunningRecordName);
}

// Each change the running record holds goes back into a journal, in order.
void replay(const RecordLine& l, void*) {
    switch (l.kind) {
        case 'D': note_created(l.field[0], nullptr, true); break;
        case 'C': note_created(l.field[0], nullptr, false); break;
        case 'R': note_set_aside(l.field[0], l.field[1]); break;
        case 'L': note_shortcut(l.field[0]); break;
        default: break;
    }
}

void say(const char* text, bool error) {
    the_ui().write_info_line(text, error);
    log_info_line(text, error);
}

}  // namespace

void roll_back_install() {
    if (!creation_journal_kept()) return;
    // The record first: the folder it lies in may be one to remove.
    drop_install_record();
    undo_creations();
}

bool recover_unfinished_install(const char* destination) {
    char name[1100];
    running_record_name(destination, name, sizeof name);
    size_t length = 0;
    char* text = read_record_file(name, &length);
    if (!text) return true;
    if (!is_record_text(text, length)) {
        release_record_text(text, length);
        return true;
    }
    SfxContext& c = sfx();
    char line[1400];
    format_text(line, sizeof line, message_text(kMsgUnfinishedInstall), destination);
    if (!c.unattended &&
        !the_ui().ask_yes_no(line, message_text(kMsgUnfinishedCaption))) {
        release_record_text(text, length);
        return false;
    }
    start_creation_journal();
    set_journal_base(destination);
    const bool read = for_each_record_line(text, length, replay, nullptr);
    release_record_text(text, length);
    if (!read) {
        // No memory to read it by: the running record stays for a later
        // run, and this one stops.
        end_creation_journal();
        report_out_of_memory();
        return false;
    }
    // Its own record goes before its folders.
    os::delete_file(name, nullptr);
    undo_creations();
    format_text(line, sizeof line, message_text(kMsgUnfinishedUndone), destination);
    say(line, false);
    return true;
}

}  // namespace mv
