#include "control/installer_actions.h"

#include <cstdlib>
#include <cstring>

#include "common/allocation_hook.h"
#include "control/install_record.h"
#include "control/script_lines.h"
#include "control/sfx_context.h"
#include "extract/error_report.h"
#include "extract/run_state.h"
#include "platform/creation_journal.h"
#include "platform/file_system.h"
#include "platform/names.h"
#include "platform/os.h"
#include "platform/os_actions.h"
#include "platform/os_text.h"
#include "platform/text_copy.h"
#include "ui/sfx_ui.h"

namespace mv {
namespace {

constexpr size_t kCommandSize = kScriptLineSize + 1024;  // a script value plus the command tail
// The temporary folder: how long the processes a Setup program started are
// waited for after it ended, and how long its removal is tried again.
constexpr uint32_t kChildrenWaitMs = 30000;
constexpr uint32_t kRemovalRetryMs = 10000;
constexpr uint32_t kRemovalPauseMs = 50;

// Where '/' separates folders it cannot also mark a switch, so commands are cut at a slash only if
// '\' is the native separator.
bool slash_starts_switch() { return os::native_separator() == '\\'; }

bool exists_check(const char* name, void*) { return file_exists(name, nullptr); }

// Name `base` followed by `suffix`, cut to the 1024-byte path size.
void join(char* out, const char* base, const char* suffix) {
    // make_shortcut passes one buffer as both out and base, so this copy can run onto itself;
    // changes must keep that working.
    size_t n = copy_text(out, kNameSize, base);
    copy_text(out + n, kNameSize - n, suffix);
}

char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool starts_with_nocase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix)
        if (upper_ascii(*text) != upper_ascii(*prefix)) return false;
    return true;
}

// Moves a file that could not be deleted to the first free "<name>.<N>.tmp"
// and, on the NT family, marks that for deletion at the next start.
void move_aside(const char* name) {
    char aside[kNameSize];
    // Number 0 is tried first: x.dll becomes x.dll.0.tmp, or x.dll.1.tmp if that is taken. A
    // failed move ends the search and the file keeps its name.
    for (int64_t n = 0; n < 1000000; ++n) {
        char number[24];
        char suffix[32] = ".";
        copy_text(suffix + 1, sizeof suffix - 1, format_decimal(n, number));
        size_t len = std::strlen(suffix);
        copy_text(suffix + len, sizeof suffix - len, ".tmp");
        join(aside, name, suffix);
        if (file_exists(aside, nullptr)) continue;
        if (os::move_file(name, aside) && nt_version() > 0) os::delete_at_reboot(aside);
        return;
    }
}

}  // namespace

// command must already be terminated within capacity. The added space goes in only while it and
// the terminator fit: setup.exe and -x give setup.exe -x.
void append_command_tail(char* command, size_t capacity, const char* tail) {
    if (!tail || !*tail) return;
    size_t n = std::strlen(command);
    if (tail[0] != ' ' && n + 1 < capacity) {
        command[n++] = ' ';
        command[n] = 0;
    }
    copy_text(command + n, capacity - n, tail);
}

// Cuts at the first space outside quotes, or at a slash if slash_switches is set: "C:\My
// App\run.exe" in quotes gives that path without them, and setup/x gives setup and /x. Each output
// must hold kScriptLineSize bytes.
void split_program_command(const char* command, bool slash_switches, char* file, char* parameters, char* stored) {
    char buffer[kCommandSize];
    copy_text(buffer, sizeof buffer, command);
    size_t start = buffer[0] == '"' ? 1 : 0;
    char* cut = nullptr;
    bool at_slash = false;
    char* p = buffer;
    while (*p) {
        if (*p == '"') {
            char* close = find_char(p + 1, '"');
            // Without a closing quote there is no cut: the whole text is the name and the
            // parameters stay empty.
            if (!close) break;
            *close = ' ';  // the closing quote ends the name like a space
            p = close;
            continue;
        }
        if (*p == ' ') {
            cut = p;
            break;
        }
        if (slash_switches && *p == '/' && p > buffer) {
            cut = p;
            at_slash = true;
            break;
        }
        p = next_char(p);
    }
    parameters[0] = 0;
    if (cut) {
        // A space is dropped, but a slash belongs to the switch and stays. This copy must come
        // before the terminator overwrites the cut, or the switch would be lost.
        copy_text(parameters, kScriptLineSize, at_slash ? cut : cut + 1);
        *cut = 0;
    }
    copy_text(stored, kScriptLineSize, buffer);
    copy_text(file, kScriptLineSize, buffer + (start <= std::strlen(buffer) ? start : 0));
}

// Flattens a path into a value name: C:\Games\Moss becomes C%%Games%Moss. Reading and saving must
// share this mapping, or saved destinations are no longer found.
void saved_value_name(const char* destination, char* out, size_t capacity) {
    size_t n = copy_text(out, capacity, destination);
    for (char* p = out; p < out + n && *p; p = next_char(p))
        if (*p == ':' || *p == '\\' || *p == '/') *p = '%';
}

bool is_confined_mask(const char* mask) {
    if (!mask[0] || is_separator(mask[0]) || (mask[0] && mask[1] == ':')) return false;
    const char* p = mask;
    while (*p) {
        const char* end = p;
        while (*end && !is_separator(*end)) end = next_char(end);
        // "..", and forms the system may fold into it ("...", ". ."), climb out.
        int dots = 0;
        bool only_dots = true;
        for (const char* q = p; q < end; ++q) {
            if (*q == '.') ++dots;
            else if (*q != ' ') only_dots = false;
        }
        if (only_dots && dots >= 2) return false;
        p = *end ? end + 1 : end;
    }
    return true;
}

bool wildcard_stops_at_folders(const char* folder, const char* mask) {
    char root[kNameSize];
    path_root(folder, root);
    bool shallow = std::strlen(folder) < 4 || std::strlen(folder) <= std::strlen(root);
    return shallow && has_wildcards(mask, nullptr);
}

// Separates a shortcut's target from its arguments. An opening quote decides if present; otherwise
// the whole text is tried as a name, then its prefixes. Both outputs need kScriptLineSize bytes.
void split_shortcut_source(const char* source, bool slash_switches, ExistsCheck exists, void* context,
                           char* target, char* arguments) {
    arguments[0] = 0;
    if (source[0] == '"') {
        const char* close = find_char(source + 1, '"');
        if (!close) {
            copy_text(target, kScriptLineSize, source + 1);
            return;
        }
        size_t n = static_cast<size_t>(close - source - 1);
        if (n > kScriptLineSize - 1) n = kScriptLineSize - 1;
        std::memcpy(target, source + 1, n);
        target[n] = 0;
        copy_text(arguments, kScriptLineSize, close + 1);
        return;
    }
    copy_text(target, kScriptLineSize, source);
    if (exists(source, context)) return;
    char prefix[kScriptLineSize];
    size_t cut = 0;
    bool found = false;
    // The loop goes on after a hit, so the longest existing prefix wins. For C:\My App\run.exe -x
    // it tries C:\My, then C:\My App\run.exe; a hit on the second leaves -x as the arguments, even
    // if C:\My exists too.
    for (const char* p = source; *p; p = next_char(p)) {
        if (*p != ' ' && !(slash_switches && *p == '/')) continue;
        size_t n = static_cast<size_t>(p - source);
        if (n == 0 || n > kScriptLineSize - 1) continue;
        std::memcpy(prefix, source, n);
        prefix[n] = 0;
        if (!exists(prefix, context)) continue;
        found = true;
        cut = n;
        if (*p == ' ') {
            const char* a = p + 1;
            while (*a == ' ') ++a;
            copy_text(arguments, kScriptLineSize, a);
        } else {
            copy_text(arguments, kScriptLineSize, p);
        }
    }
    if (found) target[cut] = 0;
}

// Without a name the source supplies it: bin\tool.exe gives tool.exe.lnk. link_folder must already
// end with a separator, as none is added here.
void shortcut_link_file(const char* link_folder, const char* name, const char* source, char* out, size_t capacity) {
    const char* part = name_part(name[0] ? name : source);
    size_t n = copy_text(out, capacity, link_folder);
    size_t name_start = n;
    n += copy_text(out + n, capacity - n, part);
    const char* ext = extension(out + name_start);
    bool is_link = ext && ext[1] && starts_with_nocase(ext, ".lnk") && ext[4] == 0;
    if (!is_link) copy_text(out + n, capacity - n, ".lnk");
}

void run_program(const char* value, bool presetup) {
    SfxContext& c = sfx();
    char command[kCommandSize];
    copy_text(command, sizeof command, value);
    append_command_tail(command, sizeof command, c.command_tail);

    char* file = static_cast<char*>(allocate(3 * kScriptLineSize, MemoryPurpose::Script));
    if (!file) return;
    char* parameters = file + kScriptLineSize;
    char* stored = parameters + kScriptLineSize;
    split_program_command(command, slash_starts_switch(), file, parameters, stored);

    const char* verb = has_extension(file, "inf") ? "Install" : nullptr;
    if (file_exists(file, nullptr)) {
        char full[kNameSize];
        full_path(file, full);
        copy_text(file, kScriptLineSize, full);
    } else if (presetup) {
        char with_exe[kNameSize];
        join(with_exe, file, ".exe");
        if (!file_exists(with_exe, nullptr)) {
            release(file, 3 * kScriptLineSize, MemoryPurpose::Script);
            return;
        }
    }
    os::ProcessHandle process = os::kNoProcess;
    bool started = os::start_program(file, parameters, verb, false, &process) ||
                   os::start_program(stored, parameters, verb, true, &process);
    if (!started) {
        // The format's actions fail silently; on Linux a Setup that cannot
        // be started is said, and the run does not end as a success.
        if (c.linux_rules && !presetup) {
            report_error(kMsgSetupNotStarted, file);
            set_error(kExitFatal);
        }
        release(file, 3 * kScriptLineSize, MemoryPurpose::Script);
        return;
    }
    if (c.wait_for_setup && !presetup) {
        // --wait: the Setup program's exit code becomes the run's.
        int32_t code = 0;
        // Of several Setup programs the first that fails gives the code.
        if (os::process_exit_code(process, &code) && (!c.setup_waited || c.setup_exit_code == 0)) {
            c.setup_exit_code = code;
            c.setup_waited = true;
        }
        os::close_process(process);
        release(file, 3 * kScriptLineSize, MemoryPurpose::Script);
        return;
    }
    if ((c.temp_mode || presetup) && process != os::kNoProcess) {
        SfxUi& ui = the_ui();
        bool hidden = c.dialog && ui.start_dialog_exists() && ui.hide_start_dialog();
        os::wait_for_input_idle(process, 2000);
        while (!os::wait_for_process(process, 100)) os::discard_one_message();
        // The temporary files go once the program is done with them: the
        // processes it started are waited for too, for a bounded time (one
        // that stays on must not keep the installer open).
        if (c.temp_mode) {
            uint32_t since = os::tick_count();
            while (!os::wait_for_process_tree(process, 100) && os::tick_count() - since < kChildrenWaitMs)
                os::discard_one_message();
        }
        if (hidden) ui.show_start_dialog();
    }
    os::close_process(process);
    // A document handed to another program may still be starting: give it
    // time before the next step (or the removal of the temporary folder).
    if (!os::is_program_file(file)) os::sleep_ms(!c.temp_mode && !presetup ? 7000 : presetup ? 200 : 1000);
    release(file, 3 * kScriptLineSize, MemoryPurpose::Script);
}

void delete_matching(const char* mask) {
    if (!is_confined_mask(mask)) return;
    char folder[kNameSize];
    if (!os::current_folder(folder, sizeof folder)) return;
    char pattern[kNameSize];
    char separator[2] = {os::native_separator(), 0};
    join(pattern, folder, is_separator(*last_char(folder)) ? "" : separator);
    char with_mask[kNameSize];
    join(with_mask, pattern, mask);

    // A folder of the mask that is a link (or junction) would lead the
    // deletion out of the destination.
    for (const char* p = with_mask + std::strlen(pattern); *p; p = next_char(p)) {
        if (!is_separator(*p)) continue;
        char prefix[kNameSize];
        size_t n = static_cast<size_t>(p - with_mask);
        std::memcpy(prefix, with_mask, n);
        prefix[n] = 0;
        if (os::is_redirection(prefix)) return;
    }

    bool stop_at_folder = wildcard_stops_at_folders(folder, mask);

    FileFinder finder;
    start_find(finder, with_mask);
    FoundFile found;
    while (next_found(finder, found)) {
        // A link is removed itself: never its target, never what it holds,
        // and its target's attributes stay as they are.
        if (os::is_link(found.name, nullptr)) {
            delete_file(found.name, nullptr);
            continue;
        }
        clear_attributes(found.name, nullptr);
        if (found.is_folder && nt_version() != 4) {
            // A mask at a drive root must not sweep whole folder trees away.
            if (stop_at_folder) break;
            os::delete_tree(found.name);
        }
        if (!file_exists(found.name, nullptr)) continue;
        if (delete_file(found.name, nullptr)) continue;
        move_aside(found.name);
    }
}

// Only picks a name and creates nothing: with numbers 0 and 1 taken, the result ends in 2.
void temp_folder_name(char* out, size_t capacity) {
    char base[kNameSize];
    if (!os::temp_folder(base, sizeof base)) base[0] = 0;
    size_t n = std::strlen(base);
    if (n > 0 && !is_separator(base[n - 1]) && n + 1 < sizeof base) {
        base[n++] = os::native_separator();
        base[n] = 0;
    }
    for (int64_t number = 0;; ++number) {
        char digits[24];
        char name[kNameSize];
        join(name, base, kTempFolderPrefix);
        size_t len = std::strlen(name);
        copy_text(name + len, sizeof name - len, format_decimal(number, digits));
        // The upper limit ends the loop even if that name exists; note_destination_entered, told
        // so, then keeps the folder from being removed.
        if (!file_exists(name, nullptr) || number >= 0x7FFFFFFF) {
            copy_text(out, capacity, name);
            return;
        }
    }
}

// Call this once the destination is the current folder. Only the chosen folder, and only if it did
// not exist before, is marked for remove_temp_folder to delete.
void note_destination_entered(const char* destination, bool existed_before) {
    SfxContext& c = sfx();
    if (!c.temp_mode || !c.temp_folder[0]) return;
    if (existed_before || std::strcmp(destination, c.temp_folder) != 0) {
        c.temp_folder_created = false;
        return;
    }
    // Keep the folder's name as the system gives it back, which is what
    // the removal compares with.
    char folder[kNameSize];
    if (!os::current_folder(folder, sizeof folder)) return;
    char* end = last_char(folder);
    if (is_separator(*end) && end > folder) *end = 0;
    copy_text(c.temp_folder, sizeof c.temp_folder, folder);
    c.temp_folder_created = true;
}

void remove_temp_folder() {
    SfxContext& c = sfx();
    if (c.keep_temp_folder) return;
    char folder[kNameSize];
    if (!os::current_folder(folder, sizeof folder)) return;
    char* end = last_char(folder);
    if (is_separator(*end) && end > folder) *end = 0;
    if (!starts_with_nocase(name_part(folder), kTempFolderPrefix)) return;
    // Only the folder this run chose, created and entered is removed.
    if (!c.temp_folder_created || std::strcmp(folder, c.temp_folder) != 0) return;
    if (!os::set_current_folder("..", nullptr)) return;
    // A process that has just ended may hold the folder for a moment (its
    // console's host, a child leaving): try again for a while, then leave
    // the rest to the next start of the system.
    uint32_t since = os::tick_count();
    for (;;) {
        os::delete_tree(folder);
        if (!file_exists(folder, nullptr)) break;
        if (os::tick_count() - since >= kRemovalRetryMs) {
            os::delete_tree_at_reboot(folder);
            break;
        }
        os::sleep_ms(kRemovalPauseMs);
    }
    c.temp_folder_created = false;
}

// text is input and output: it supplies the key and is overwritten only if a saved value is found.
void read_saved_destination(char* text, size_t capacity) {
    if (!sfx().save_path) return;
    char name[kNameSize];
    saved_value_name(text, name, sizeof name);
    char saved[kNameSize];
    if (os::read_saved_destination(name, saved, sizeof saved)) copy_text(text, capacity, saved);
}

void save_destination(const char* destination) {
    SfxContext& c = sfx();
    if (!c.save_path || !c.script_destination[0]) return;
    char name[kNameSize];
    saved_value_name(c.script_destination, name, sizeof name);
    if (os::write_saved_destination(name, destination)) record_saved_destination(name, destination);
}

void make_shortcut(const char* const fields[kScriptFields]) {
    os::ShortcutPlace place;
    switch (upper_ascii(fields[0][0])) {
        case 'P': place = os::ShortcutPlace::Programs; break;
        case 'S': place = os::ShortcutPlace::StartMenu; break;
        case 'T': place = os::ShortcutPlace::Startup; break;
        default: place = os::ShortcutPlace::Desktop; break;
    }
    char* buffers = static_cast<char*>(allocate(2 * kScriptLineSize, MemoryPurpose::Script));
    if (!buffers) return;
    char* target = buffers;
    char* arguments = buffers + kScriptLineSize;
    split_shortcut_source(fields[1], slash_starts_switch(), exists_check, nullptr, target, arguments);
    char full_target[kNameSize];
    full_path(target, full_target);

    char link_folder[kNameSize];
    char separator[2] = {os::native_separator(), 0};
    if (!os::shortcut_folder(place, link_folder, sizeof link_folder) || !link_folder[0]) {
        release(buffers, 2 * kScriptLineSize, MemoryPurpose::Script);
        return;  // no such folder on this system: no shortcut
    }
    if (!is_separator(*last_char(link_folder))) join(link_folder, link_folder, separator);
    const size_t from_script = std::strlen(link_folder);
    if (fields[2][0]) {
        join(link_folder, link_folder, fields[2]);
        if (!is_separator(*last_char(link_folder))) join(link_folder, link_folder, separator);
    }
    char link_file[kNameSize];
    shortcut_link_file(link_folder, fields[4], fields[1], link_file, sizeof link_file);
    // The folder and the name the script gave hold no control characters.
    for (char* p = link_file + from_script; *p; ++p)
        if (static_cast<unsigned char>(*p) < 32) *p = '_';
    create_folder_path(link_file, nullptr, true);

    char working[kNameSize];
    copy_text(working, sizeof working, full_target);
    cut_to_folder(working);
    // "terminal" in the seventh field: a command-line program, started in a
    // terminal where the desktop knows that (the Linux launcher file).
    const bool in_terminal = starts_with_nocase(fields[6], "terminal") && fields[6][8] == 0;
    os::ShortcutRequest request{link_file, full_target, arguments, fields[3], fields[5], working, in_terminal};
    // A shortcut that was there before is not the install's to take back.
    const bool was_there = os::get_attributes(link_file, nullptr) != os::kInvalidAttributes;
    if (os::create_shortcut(request) && !was_there) note_shortcut(link_file);
    os::notify_folder_changed(link_folder);
    release(buffers, 2 * kScriptLineSize, MemoryPurpose::Script);
}

}  // namespace mv
