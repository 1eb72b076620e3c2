/*
 * Undoes an install by working through the record it left in its folder. is_uninstaller tells
 * whether the module was started in this role and for which folder; run_uninstall then reads the
 * options, loads the whole record into Lines and asks the user. Removal runs in a fixed order:
 * unchanged files, shortcuts and the system entry, the record, the uninstaller itself, and last
 * the folders, deepest first. Files that differ from the record are kept and reported through
 * Reporter, and they turn the exit code into a warning.
 */
#include "control/uninstall_run.h"

#include <cstring>

#include "common/allocation_hook.h"
#include "common/crc32.h"
#include "common/text_format.h"
#include "control/info_log.h"
#include "control/messages.h"
#include "control/module_command_line.h"
#include "control/uninstall_entry.h"
#include "control/uninstaller_copy.h"
#include "extract/run_state.h"
#include "platform/install_record_format.h"
#include "platform/names.h"
#include "platform/os.h"
#include "platform/text_copy.h"
#include "ui/message_ids.h"
#include "ui/sfx_ui.h"

namespace mv {
namespace {

// The folder follows the equals sign in the same argument. Both is_uninstaller and
// parse_uninstall_options read it, so the two must agree on its form.
constexpr const char* kFinishOption = "/finish-uninstall=";

// Folds the ASCII letters alone. The final comparison is true only when both texts end together,
// so "uninstall" does not equal "uninstall.exe".
bool equal_nocase(const char* a, const char* b) {
    while (*a && *b) {
        char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a + 32) : *a;
        char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b + 32) : *b;
        if (x != y) return false;
        ++a, ++b;
    }
    return *a == *b;
}

// A name that starts with a separator or has a colon as its second character counts as a full path
// and is copied without the folder. Otherwise a separator is put between the two unless the folder
// already ends in one: "/opt/app" and "/opt/app/" both give "/opt/app/lib" for "lib".
void joined(const char* folder, const char* name, char* out, size_t capacity) {
    if (name[0] == '\\' || name[0] == '/' || (name[0] && name[1] == ':')) {
        copy_text(out, capacity, name);
        return;
    }
    size_t n = std::strlen(folder);
    char between[2] = {os::native_separator(), 0};
    if (n && is_separator(folder[n - 1])) between[0] = 0;
    format_text(out, static_cast<int32_t>(capacity), "%s%s%s", folder, between, name);
}

// The record's lines, kept by kind. A line that found no memory is lost,
// and an uninstall that cannot see all of the record does nothing.
struct Lines {
    // capacity must describe the block exactly, because both reallocate and release are told its
    // size in bytes.
    RecordLine* lines = nullptr;
    size_t count = 0, capacity = 0;
    bool lost = false;
    char title[kRecordFieldSize] = {};

    Lines() = default;
    // Not copyable: two objects holding the same block would release it twice.
    Lines(const Lines&) = delete;
    Lines& operator=(const Lines&) = delete;
    ~Lines() { release(lines, capacity * sizeof(RecordLine), MemoryPurpose::Record); }
};

// Receives the lines from for_each_record_line, with the Lines object as context. H lines are not
// stored, only their title is taken; the others are appended in record order, which the removal
// loops then follow.
void keep_line(const RecordLine& l, void* context) {
    Lines& all = *static_cast<Lines*>(context);
    if (l.kind == 'H') {
        if (std::strcmp(l.word, "title") == 0) copy_text(all.title, sizeof all.title, l.field[0]);
        return;
    }
    if (all.count == all.capacity) {
        // Room grows 64, 128, 256 and so on, so a long record needs few reallocations.
        size_t capacity = all.capacity ? all.capacity * 2 : 64;
        RecordLine* grown = static_cast<RecordLine*>(reallocate(
            all.lines, all.capacity * sizeof(RecordLine), capacity * sizeof(RecordLine), MemoryPurpose::Record));
        if (!grown) {
            // The callback has no result to stop the walk with, so the flag carries the failure to
            // run_uninstall, which then refuses before removing anything.
            all.lost = true;
            return;
        }
        all.lines = grown;
        all.capacity = capacity;
    }
    all.lines[all.count++] = l;
}

// True when the file holds exactly `size` bytes whose CRC-32 is `crc`.
bool unchanged(const char* name, const char* size_text, const char* crc_text) {
    int64_t size = 0;
    // The text must be plain decimal digits, as nothing here checks them.
    for (const char* p = size_text; *p; ++p) size = size * 10 + (*p - '0');
    uint32_t crc = 0;
    // Reads hexadecimal in either case: "1F" gives 1, then 1 * 16 + 15 = 31.
    for (const char* p = crc_text; *p; ++p)
        crc = crc * 16 + static_cast<uint32_t>(*p <= '9' ? *p - '0' : (*p | 0x20) - 'a' + 10);
    // A link standing where the file was is not what the install wrote, so it counts as changed
    // whatever it points to.
    if (os::is_link(name, nullptr)) return false;
    os::FileHandle h = os::open_file(name, nullptr, false, true);
    if (h == os::kInvalidHandle) return false;
    int64_t length = -1;
    // Comparing the size first spares reading a file that cannot match.
    bool same = os::file_size(h, &length) && length == size;
    if (same) {
        const uint32_t kStep = 1u << 16;
        Held<char> held(static_cast<char*>(allocate(kStep, MemoryPurpose::Record)), kStep, MemoryPurpose::Record);
        char* buffer = held.get();
        // CRC-32 starts from all ones and is inverted at the end. An empty file skips the loop and
        // so gives ~0xFFFFFFFF = 0.
        uint32_t running = 0xFFFFFFFFu;
        int64_t left = size;
        // Without a buffer the file counts as changed, and is therefore kept.
        same = buffer != nullptr;
        // Reads up to 64 KB at a time; 150000 bytes take 65536, 65536 and 18928 when each read is
        // filled. A failed read, or one that returns nothing before the end, also makes the file
        // count as changed.
        while (same && left > 0) {
            uint32_t got = 0;
            same = os::read_file(h, buffer, left > kStep ? kStep : static_cast<uint32_t>(left), &got) && got > 0;
            running = crc32_update(running, buffer, got);
            left -= got;
        }
        same = same && ~running == crc;
    }
    os::close_file(h);
    return same;
}

// Tells the user and the log about single items. It holds references, so the context and the
// options must outlive it.
struct Reporter {
    const SfxContext& c;
    const UninstallOptions& o;
    // Windows gathers the kept names into one box at the end.
    char kept[2048] = {};

    // Every line goes to the log. On Linux it is also shown at once, unless the run is silent and
    // the line is no error; on Windows, errors alone are gathered in kept for the closing box.
    void line(int id, const char* name, bool error) {
        char shown[1024];
        copy_text(shown, sizeof shown, name);
        to_native_separators(shown);
        char text[1400];
        format_text(text, sizeof text, message_text(id), shown);
        log_info_line(text, error);
        if (c.linux_rules) {
            if (!o.silent || error) the_ui().message_box(text, nullptr);
        } else if (error) {
            size_t n = std::strlen(kept);
            // The 2 is for the line break and the terminator. A line that does not fit whole is
            // left out of the box but is already in the log.
            if (n + std::strlen(text) + 2 < sizeof kept) {
                std::memcpy(kept + n, text, std::strlen(text));
                kept[n + std::strlen(text)] = '\n';
                kept[n + std::strlen(text) + 1] = 0;
            }
        }
    }
};

// A folder inside another has the longer name: longest first is deepest first.
bool deeper(const void* a, const void* b) {
    // Expects full paths in field[0], which run_uninstall puts there before sorting. Only the
    // order of a folder and its own subfolders matters, and a parent's path is always the shorter
    // one.
    return std::strlen(static_cast<const RecordLine*>(a)->field[0]) >
           std::strlen(static_cast<const RecordLine*>(b)->field[0]);
}

void show_help(const char* folder) {
    char text[1400];
    the_ui().message_box(message_text(kMsgUninstallUsage), nullptr);
    format_text(text, sizeof text, message_text(kMsgUninstallWhat), folder);
    the_ui().message_box(text, nullptr);
    the_ui().message_box(message_text(kMsgUninstallRules), nullptr);
    the_ui().message_box(message_text(kMsgUninstallOptions), nullptr);
}

}  // namespace

// Starts from fresh options and stops at the first argument it does not know. out.bad then points
// at that argument without copying it, so args must stay alive while it is used.
bool parse_uninstall_options(int32_t count, const char* const* args, UninstallOptions& out) {
    out = UninstallOptions{};
    for (int32_t i = 0; i < count; ++i) {
        const char* a = args[i];
        if (!a) continue;
        if (equal_nocase(a, "-s") || equal_nocase(a, "/s") || std::strcmp(a, "--silent") == 0) {
            out.silent = true;
        } else if (std::strcmp(a, "--dry-run") == 0) {
            out.dry_run = true;
        } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0 || std::strcmp(a, "/?") == 0) {
            out.help = true;
        } else if (std::strncmp(a, kFinishOption, std::strlen(kFinishOption)) == 0 &&
                   a[std::strlen(kFinishOption)]) {
            copy_text(out.finish_folder, sizeof out.finish_folder, a + std::strlen(kFinishOption));
        } else {
            out.bad = a;
            return false;
        }
    }
    return true;
}

// The finish option decides first, whatever the program is called, because the copy that finishes
// an uninstall need not bear the uninstaller's name. Otherwise both the name and a record beside
// the program are needed. When the result is false, folder may still have been written and means
// nothing.
bool is_uninstaller(const char* module_path, char* folder, size_t capacity) {
    for (int32_t i = 1; i < program_argument_count(); ++i) {
        const char* a = program_argument(i);
        if (a && std::strncmp(a, kFinishOption, std::strlen(kFinishOption)) == 0) {
            copy_text(folder, capacity, a + std::strlen(kFinishOption));
            return folder[0] != 0;
        }
    }
    const char* own = name_part(module_path);
    if (!equal_nocase(own, "uninstall") && !equal_nocase(own, "uninstall.exe")) return false;
    copy_text(folder, capacity, module_path);
    folder[own - module_path] = 0;
    if (!folder[0]) return false;
    char record[1100];
    joined(folder, kRecordName, record, sizeof record);
    // Without this test an ordinary module that someone renamed to uninstall would take this role.
    return os::get_attributes(record, nullptr) != os::kInvalidAttributes;
}

// Returns the exit code and leaves ending the process to the caller. Nothing is deleted until the
// options, the record and the user's answer have all been accepted.
int32_t run_uninstall(SfxContext& c, const char* folder) {
    UninstallOptions o;
    int32_t count = program_argument_count() - 1;
    const char* args[64];
    if (count > 64) count = 64;
    for (int32_t i = 0; i < count; ++i) args[i] = program_argument(i + 1);
    if (!parse_uninstall_options(count, args, o)) {
        char text[1400];
        format_text(text, sizeof text, message_text(kMsgUninstallBadOption), o.bad);
        the_ui().message_box(text, message_text(kMsgUninstallCaption));
        return kExitFatal;
    }
    if (o.help) {
        show_help(folder);
        return kExitSuccess;
    }
    // Must come before the record is read: the run that started this copy has already asked for
    // the record's deletion.
    if (o.finish_folder[0]) return finish_windows_uninstall(c, o.finish_folder);

    char record[1100];
    joined(folder, kRecordName, record, sizeof record);
    size_t length = 0;
    char* text = read_record_file(record, &length);
    Lines all;
    if (!text || !is_record_text(text, length)) {
        release_record_text(text, length);
        char line[1400];
        format_text(line, sizeof line, message_text(kMsgUninstallNoRecord), folder);
        the_ui().message_box(line, message_text(kMsgUninstallCaption));
        return kExitFatal;
    }
    // keep_line copies each line into all, so the text can be released before the lines are used.
    const bool read = for_each_record_line(text, length, keep_line, &all);
    release_record_text(text, length);
    if (!read || all.lost) {
        // Not enough memory to hold the record: nothing is removed, and the
        // record stays for another try.
        the_ui().message_box(message_text(kMsgNoMemory), message_text(kMsgUninstallCaption));
        return kExitMemory;
    }
    // The folder as the user knows it: without the separator at its end.
    char shown[1024];
    copy_text(shown, sizeof shown, folder);
    // Stops at one character, so a folder that is just "/" keeps its name.
    for (size_t n = std::strlen(shown); n > 1 && is_separator(shown[n - 1]); --n) shown[n - 1] = 0;
    const char* title = all.title[0] ? all.title : shown;
    if (!o.silent && !o.dry_run) {
        char question[1400];
        format_text(question, sizeof question, message_text(kMsgUninstallQuestion), title, shown);
        if (!the_ui().ask_yes_no(question, message_text(kMsgUninstallCaption))) {
            return kExitUserBreak;
        }
    }
    Reporter report{c, o};
    bool kept_any = false;
    char full[1100];
    // Files first: only those the install left as they are.
    for (size_t i = 0; i < all.count; ++i) {
        // In an F line the fields are used as size, CRC-32 and name, in that order.
        const RecordLine& l = all.lines[i];
        if (l.kind != 'F') continue;
        joined(folder, l.field[2], full, sizeof full);
        // A file that is already gone is passed over and does not count as kept. A link whose
        // attributes cannot be read still goes on, and unchanged then has it reported as kept.
        if (os::get_attributes(full, nullptr) == os::kInvalidAttributes && !os::is_link(full, nullptr)) continue;
        if (!unchanged(full, l.field[0], l.field[1])) {
            report.line(kMsgUninstallKept, l.field[2], true);
            kept_any = true;
            continue;
        }
        if (o.dry_run) {
            report.line(kMsgUninstallWouldRemove, l.field[2], false);
            continue;
        }
        uint32_t a = os::get_attributes(full, nullptr);
        // Windows refuses to delete a file that is marked read-only.
        if (a & os::kAttrReadOnly) os::set_attributes(full, nullptr, a & ~os::kAttrReadOnly);
        if (os::delete_file(full, nullptr)) report.line(kMsgUninstallRemoved, l.field[2], false);
    }
    // Shortcuts, and the system's entry for the program.
    for (size_t i = 0; i < all.count; ++i) {
        const RecordLine& l = all.lines[i];
        if (l.kind == 'L') {
            // Shortcut lines carry the path as it is to be used, so it is not joined to the
            // folder.
            if (os::get_attributes(l.field[0], nullptr) == os::kInvalidAttributes) continue;
            if (o.dry_run) report.line(kMsgUninstallWouldRemove, l.field[0], false);
            else if (os::delete_file(l.field[0], nullptr)) report.line(kMsgUninstallRemoved, l.field[0], false);
        } else if (l.kind == 'G' && !o.dry_run) {
            remove_uninstall_entry(l.field[0], l.field[1]);
        }
    }
    // A dry run must end before this point's successors: from here on the record itself goes, and
    // a real uninstall still needs it.
    if (o.dry_run) {
        return kept_any ? kExitWarning : kExitSuccess;
    }
    // The record and the uninstaller go before the folders that hold them.
    os::delete_file(record, nullptr);
    bool self_pending = false;
    for (size_t i = 0; i < all.count; ++i) {
        if (all.lines[i].kind != 'U') continue;
        joined(folder, all.lines[i].field[0], full, sizeof full);
        // A running program cannot delete its own file on Windows: a copy of
        // it does that once this one has ended.
        if (!os::delete_file(full, nullptr)) self_pending = true;
    }
    char elsewhere[1024];
    // Windows does not remove a folder that is a process's current one, so this process steps out
    // first.
    if (os::temp_folder(elsewhere, sizeof elsewhere)) os::set_current_folder(elsewhere, nullptr);
    // Folders deepest first; one that still holds anything stays.
    size_t folders = 0;
    // Packs the D lines at the front of the array with their full paths. folders never passes i,
    // so no line is overwritten before it is read, but lines of other kinds may be lost. Loops
    // that need those must run earlier.
    for (size_t i = 0; i < all.count; ++i)
        if (all.lines[i].kind == 'D') {
            all.lines[folders] = all.lines[i];
            joined(folder, all.lines[i].field[0], full, sizeof full);
            copy_text(all.lines[folders].field[0], kRecordFieldSize, full);
            ++folders;
        }
    // Puts "/opt/app/lib" (12 characters) before "/opt/app" (8), so that the inner folder is gone
    // when the outer one is tried.
    sort_items(all.lines, folders, sizeof(RecordLine), deeper);
    for (size_t i = 0; i < folders; ++i) os::remove_folder(all.lines[i].field[0]);
    if (self_pending) start_uninstall_finisher(c, folder);
    char done[1400];
    format_text(done, sizeof done, message_text(kMsgUninstallDone), title);
    log_info_line(done, false);
    if (c.linux_rules) {
        if (!o.silent) the_ui().message_box(done, nullptr);
    } else if (!o.silent) {
        // On Windows this box is where the user learns which files were kept; on Linux those lines
        // have already been shown.
        if (report.kept[0]) {
            char box[2600];
            format_text(box, sizeof box, "%s\n\n%s", done, report.kept);
            the_ui().message_box(box, message_text(kMsgUninstallCaption));
        } else {
            the_ui().message_box(done, message_text(kMsgUninstallCaption));
        }
    }
    return kept_any ? kExitWarning : kExitSuccess;
}

}  // namespace mv
