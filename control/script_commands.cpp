#include "control/script_commands.h"

#include <cstdlib>
#include <cstring>

#include "platform/text_copy.h"

namespace mv {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Both strings must end together, so "Text" does not match "Texts".
bool equal_nocase(const char* a, const char* b) {
    while (*a && *b && ascii_lower(*a) == ascii_lower(*b)) ++a, ++b;
    return *a == 0 && *b == 0;
}

// The context pointer has to be a ScriptHost, which is what run_script hands to
// read_script_command.
bool lookup_variable(const char* name, char* out, uint32_t capacity, void* context) {
    return static_cast<ScriptHost*>(context)->get_environment(name, out, capacity);
}

// Appends to the start text, "<br>" between texts, growing the buffer by
// doubling so that many small Text commands stay linear.
void append_start_text(SfxContext& c, const char* text, size_t length) {
    // A null buffer means no text yet, whatever the counters say, so they are reset before being
    // used.
    if (!c.start_text) {
        c.start_text_length = 0;
        c.start_text_capacity = 0;
    }
    bool separate = c.start_text != nullptr;
    // Counts four bytes for "<br>" and one for the terminator. A first text of 300 bytes needs
    // 301, which doubles the initial 256 to a capacity of 512.
    size_t need = c.start_text_length + (separate ? 4 : 0) + length + 1;
    // A text that does not fit is dropped whole and the earlier text stays; a shorter one later
    // may still fit.
    if (need > kStartTextLimit) return;
    if (need > c.start_text_capacity) {
        size_t capacity = c.start_text_capacity ? c.start_text_capacity : 256;
        while (capacity < need) capacity *= 2;
        // The need was already checked against the limit, so the reduced capacity still holds it.
        if (capacity > kStartTextLimit) capacity = kStartTextLimit;
        char* grown = static_cast<char*>(std::realloc(c.start_text, capacity));
        // A failed realloc leaves the old block valid, and the context still points to it.
        if (!grown) return;
        c.start_text = grown;
        c.start_text_capacity = static_cast<uint32_t>(capacity);
    }
    char* end = c.start_text + c.start_text_length;
    if (separate) {
        std::memcpy(end, "<br>", 4);
        end += 4;
    }
    std::memcpy(end, text, length);
    end[length] = 0;
    c.start_text_length = static_cast<uint32_t>(end + length - c.start_text);
}

// Looks at the first character alone. An empty value counts as '1', and an unknown one changes
// nothing. The cases that act write both flags, so they never leave both set.
void set_overwrite(SfxContext& c, char mode) {
    switch (mode) {
        case '0': c.overwrite_all = 0; c.skip_all = 0; break;
        case 0:
        case '1': c.overwrite_all = 1; c.skip_all = 0; break;
        case '2': c.skip_all = 1; c.overwrite_all = 0; break;
        default: break;
    }
}

// The same buffer carries the script's path in and the saved destination out. The script's path is
// kept in the context first, so both can be offered as choices when they differ.
void apply_path(ScriptHost& host, SfxContext& c, const char* value) {
    char destination[1024];
    resolve_script_path(host, value, destination, sizeof destination);
    copy_text(c.script_destination, sizeof c.script_destination, destination);
    host.read_saved_destination(destination, sizeof destination);
    host.set_destination(destination);
    host.add_destination_choice(c.script_destination);
    if (std::strcmp(destination, c.script_destination) != 0) host.add_destination_choice(destination);
}

// The temporary folder becomes the destination before any question, so it is set even if the user
// then says No. An empty value or the silent switch skips the question.
void apply_temp_mode_accepted(ScriptHost& host, SfxContext& c, const ScriptCommand& command) {
    char folder[1024];
    host.temp_folder_name(folder, sizeof folder);
    copy_text(c.temp_folder, sizeof c.temp_folder, folder);
    host.set_destination(folder);
    // One No ends the run; later TempMode lines ask nothing more.
    if (!command.value[0] || c.silent_switch || !host.running()) return;
    char question[kScriptLineSize];
    char title[kScriptLineSize];
    temp_mode_question(command, question, title);
    if (!host.ask_yes_no(question, title)) {
        c.keep_temp_folder = true;
        host.request_stop();
        host.end_start_dialog(1);
    }
}

// What a command's handler works on: the run, the command line just read,
// the reader just after it (the start of its block, if it has one) and a
// block buffer of kScriptBlockSize bytes.
struct ScriptStep {
    ScriptHost& host;
    SfxContext& c;
    const ScriptCommand& cmd;
    const ScriptReader& reader;
    char* block;
    // A later License text replaces an earlier one, so only the last
    // License block is collected, after the walk.
    bool license_seen;
    ScriptReader license_block;
};

using ScriptHandler = void (*)(ScriptStep& step);

constexpr uint32_t phase_bit(ScriptPhase phase) { return 1u << static_cast<uint32_t>(phase); }
constexpr uint32_t kEveryPhase = ~0u;
constexpr uint32_t kNoPhase = 0;

void do_nothing(ScriptStep&) {}

void do_silent(ScriptStep& s) {
    const char v = s.cmd.value[0];
    if (s.c.silent != 1) s.c.silent = v >= '0' && v <= '9' ? v - '0' : 2;
}

void do_overwrite(ScriptStep& s) { set_overwrite(s.c, s.cmd.value[0]); }

void do_text(ScriptStep& s) {
    SfxContext& c = s.c;
    if (s.cmd.had_equals) {
        append_start_text(c, s.cmd.value, std::strlen(s.cmd.value));
    } else if (!c.start_text || c.start_text_length + 4 < kStartTextLimit) {
        size_t n = read_script_block(s.reader, s.block);
        append_start_text(c, s.block, n);
    }
}

void do_title(ScriptStep& s) { s.host.set_title(s.cmd.value); }

void do_path(ScriptStep& s) { apply_path(s.host, s.c, s.cmd.value); }

void do_temp_mode_prepare(ScriptStep& s) {
    if (s.c.silent == 0) s.c.silent = 2;
    s.c.temp_mode = true;
}

void do_temp_mode_accepted(ScriptStep& s) { apply_temp_mode_accepted(s.host, s.c, s.cmd); }

void do_license(ScriptStep& s) {
    if (s.cmd.value[0]) copy_text(s.c.license_title, sizeof s.c.license_title, s.cmd.value);
    s.license_seen = true;
    s.license_block = s.reader;
}

void do_setup(ScriptStep& s) { s.host.run_program(s.cmd.value, false); }

void do_presetup(ScriptStep& s) { s.host.run_program(s.cmd.value, true); }

void do_delete(ScriptStep& s) { s.host.delete_matching(s.cmd.value); }

void do_shortcut(ScriptStep& s) {
    const char* fields[kScriptFields];
    for (int i = 0; i < kScriptFields; ++i) fields[i] = s.cmd.field[i];
    s.host.make_shortcut(fields);
}

void do_save_path(ScriptStep& s) { s.c.save_path = true; }

void do_mark_of_the_web(ScriptStep& s) { s.c.no_zone_mark = s.cmd.value[0] == '0'; }

// One row per command and phase it acts in: the name (letter case ignored),
// what the rest of the module knows it by, the phases, and the action. A
// command that acts in two phases with two actions has two rows; ExtSign is
// known (listed, not an unknown word) and acts in no phase.
struct ScriptCommandRow {
    const char* name;
    ScriptKeyword keyword;
    uint32_t phases;
    ScriptHandler handler;
};

constexpr ScriptCommandRow kCommands[] = {
    {"Delete", ScriptKeyword::Delete, phase_bit(ScriptPhase::DeleteOld), do_delete},
    {"Text", ScriptKeyword::Text, phase_bit(ScriptPhase::StartDialog), do_text},
    {"Title", ScriptKeyword::Title, phase_bit(ScriptPhase::StartDialog), do_title},
    {"Path", ScriptKeyword::Path, phase_bit(ScriptPhase::StartDialog), do_path},
    {"Silent", ScriptKeyword::Silent, kEveryPhase, do_silent},
    {"Overwrite", ScriptKeyword::Overwrite, kEveryPhase, do_overwrite},
    {"Setup", ScriptKeyword::Setup, phase_bit(ScriptPhase::Exit), do_setup},
    {"TempMode", ScriptKeyword::TempMode, phase_bit(ScriptPhase::Prepare), do_temp_mode_prepare},
    {"TempMode", ScriptKeyword::TempMode, phase_bit(ScriptPhase::Accepted), do_temp_mode_accepted},
    {"License", ScriptKeyword::License, phase_bit(ScriptPhase::LicenseDialog), do_license},
    {"Presetup", ScriptKeyword::Presetup, phase_bit(ScriptPhase::PreExtract), do_presetup},
    {"ExtSign", ScriptKeyword::ExtSign, kNoPhase, do_nothing},
    {"Shortcut", ScriptKeyword::Shortcut, phase_bit(ScriptPhase::PostExtract), do_shortcut},
    {"SavePath", ScriptKeyword::SavePath, phase_bit(ScriptPhase::Prepare), do_save_path},
    {"MarkOfTheWeb", ScriptKeyword::MarkOfTheWeb, phase_bit(ScriptPhase::Prepare), do_mark_of_the_web},
};

}  // namespace

ScriptKeyword find_script_keyword(const char* keyword) {
    for (const ScriptCommandRow& row : kCommands)
        if (equal_nocase(keyword, row.name)) return row.keyword;
    return ScriptKeyword::None;
}

void resolve_script_path(ScriptHost& host, const char* value, char* out, size_t capacity) {
    const char* rest = value;
    if (*rest == '"') ++rest;
    if (rest[0] == '.' && (rest[1] == '\\' || rest[1] == '/')) {
        copy_text(out, capacity, rest + 2);
    } else if (rest[0] == '\\' || rest[0] == '/' || (rest[0] && rest[1] == ':')) {
        copy_text(out, capacity, rest);
    } else {
        char folder[1024];
        size_t n = 0;
        if (host.program_files_folder(folder, sizeof folder) && folder[0]) {
            n = copy_text(out, capacity, folder);
            if (out[n - 1] != '\\' && out[n - 1] != '/' && n + 1 < capacity) {
                out[n++] = '\\';
                out[n] = 0;
            }
        }
        copy_text(out + n, capacity - n, rest);
    }
    size_t len = std::strlen(out);
    if (len > 0 && out[len - 1] == '"') out[len - 1] = 0;
    // Nothing left (".\", or no program-files folder and an empty value), or
    // a control character that no folder name should hold (a variable's
    // value): the current folder.
    bool control = false;
    for (const char* p = out; *p; ++p)
        if (static_cast<unsigned char>(*p) < 32) control = true;
    if (!out[0] || control) copy_text(out, capacity, ".");
}

// Accepts "question@title" when the value has no comma, otherwise the first two comma fields. Both
// output buffers must hold kScriptLineSize bytes.
void temp_mode_question(const ScriptCommand& command, char* question, char* title) {
    title[0] = 0;
    question[0] = 0;
    const char* at = std::strchr(command.value, '@');
    if (!std::strchr(command.value, ',') && at) {
        copy_text(title, kScriptLineSize, at + 1);
        size_t n = static_cast<size_t>(at - command.value);
        std::memcpy(question, command.value, n);
        question[n] = 0;
    }
    // Also reached when nothing follows the '@': "Go?@" gives the question "Go?@" and an empty
    // title.
    if (!title[0]) {
        copy_text(question, kScriptLineSize, command.field[0]);
        copy_text(title, kScriptLineSize, command.field[1]);
    }
    // "\\" stands for a backslash and "\n" for a line break.
    char* w = question;
    // Decoding in place works because each escape shrinks from two characters to one, so w never
    // passes r. The title is not decoded.
    for (const char* r = question; *r; ++r) {
        if (r[0] == '\\' && r[1] == '\\') {
            *w++ = '\\';
            ++r;
        } else if (r[0] == '\\' && r[1] == 'n') {
            *w++ = '\n';
            ++r;
        } else {
            *w++ = *r;
        }
    }
    *w = 0;
}

void run_script(ScriptHost& host, SfxContext& c, const char* script, size_t length, ScriptPhase phase) {
    if (!script || length == 0) return;
    ScriptReader reader{script, length, 0};
    // Large buffers live on the heap: the command (six fields) and a block.
    ScriptCommand* command = static_cast<ScriptCommand*>(std::malloc(sizeof(ScriptCommand)));
    char* block = static_cast<char*>(std::malloc(kScriptBlockSize));
    if (!command || !block) {
        std::free(command);
        std::free(block);
        return;
    }
    ScriptStep step{host, c, *command, reader, block, false, {}};
    const uint32_t bit = phase_bit(phase);
    while (read_script_command(reader, *command, lookup_variable, &host))
        for (const ScriptCommandRow& row : kCommands)
            if ((row.phases & bit) && equal_nocase(command->keyword, row.name)) row.handler(step);
    if (step.license_seen) {
        size_t n = read_script_block(step.license_block, block);
        char* text = static_cast<char*>(std::malloc(n + 1));
        if (text) {
            std::memcpy(text, block, n + 1);
            std::free(c.license_text);
            c.license_text = text;
        }
    }
    std::free(command);
    std::free(block);
}

}  // namespace mv
