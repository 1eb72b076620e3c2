// Fuzzes the installer script over arbitrary bytes: every phase of the
// command loop against a host that only checks what it is handed, the value
// expansion with long variable values, and the cutting rules of the actions
// (program and parameters, shortcut target and arguments, Delete masks).
//
// Checked beyond memory safety: every text handed to the host is shorter than
// the line buffers; the start text stays within its limit and matches its
// recorded length; a mask judged to stay inside the destination has no drive,
// no root and no ".." component; and the whole run over a hostile script
// (huge blocks, thousands of Text lines, unmatched quotes) stays bounded in
// memory, which the sanitizer's limits enforce.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "control/installer_actions.h"
#include "control/script_commands.h"
#include "control/script_lines.h"
#include "platform/lead_bytes.h"
#include "platform/names.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

void require_short(const char* s) { require(std::strlen(s) < mv::kScriptLineSize); }

bool no_climbing_component(const char* mask) {
    const char* p = mask;
    while (*p) {
        const char* end = p;
        while (*end && !mv::is_separator(*end)) ++end;
        if (end - p == 2 && p[0] == '.' && p[1] == '.') return false;
        p = *end ? end + 1 : end;
    }
    return true;
}

bool always_exists(const char* name, void*) { return std::strlen(name) % 3 == 0; }

class CheckingHost final : public mv::ScriptHost {
public:
    void set_title(const char* t) override { require_short(t); }
    void set_destination(const char* p) override { require(std::strlen(p) < 1024); }
    void add_destination_choice(const char* p) override { require(std::strlen(p) < 1024); }
    bool ask_yes_no(const char* q, const char* t) override {
        require_short(q);
        require_short(t);
        return std::strlen(q) % 2 == 0;
    }
    void end_start_dialog(int) override {}
    void request_stop() override { stopped_ = true; }
    bool running() override { return !stopped_; }
    bool get_environment(const char* name, char* out, uint32_t capacity) override {
        // Long values make the expansion hit its bound.
        size_t n = std::strlen(name) * 700;
        if (n == 0 || n >= capacity) return false;
        std::memset(out, 'v', n);
        out[n] = 0;
        return true;
    }
    bool program_files_folder(char* out, uint32_t capacity) override {
        std::strncpy(out, "C:\\Program Files", capacity);
        return true;
    }
    void read_saved_destination(char* text, size_t) override { require(std::strlen(text) < 1024); }
    void temp_folder_name(char* out, size_t capacity) override { std::strncpy(out, "C:\\T\\UlvSFX0", capacity); }
    void run_program(const char* command, bool) override {
        require_short(command);
        char file[mv::kScriptLineSize], parameters[mv::kScriptLineSize], stored[mv::kScriptLineSize];
        mv::split_program_command(command, true, file, parameters, stored);
        mv::split_program_command(command, false, file, parameters, stored);
    }
    void delete_matching(const char* mask) override {
        require_short(mask);
        if (mv::is_confined_mask(mask)) {
            require(!mv::is_separator(mask[0]) && mask[1] != ':' && no_climbing_component(mask));
        }
    }
    void make_shortcut(const char* const f[mv::kScriptFields]) override {
        for (int i = 0; i < mv::kScriptFields; ++i) require_short(f[i]);
        char target[mv::kScriptLineSize], arguments[mv::kScriptLineSize];
        mv::split_shortcut_source(f[1], true, always_exists, nullptr, target, arguments);
        char link[1024];
        mv::shortcut_link_file("L\\", f[4], f[1], link, sizeof link);
        require(std::strlen(link) < sizeof link);
    }

private:
    bool stopped_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        mv::build_lead_byte_table();
        return true;
    }();
    (void)ready;
    // The script is handed over as an exact-size copy, so reading past its
    // end is caught.
    std::vector<char> script(data, data + size);
    mv::SfxContext context{};
    CheckingHost host;
    for (mv::ScriptPhase phase :
         {mv::ScriptPhase::Prepare, mv::ScriptPhase::StartDialog, mv::ScriptPhase::LicenseDialog,
          mv::ScriptPhase::Accepted, mv::ScriptPhase::PreExtract, mv::ScriptPhase::DeleteOld,
          mv::ScriptPhase::PostExtract, mv::ScriptPhase::Exit})
        mv::run_script(host, context, script.data(), script.size(), phase);
    if (context.start_text) {
        require(context.start_text_length <= mv::kStartTextLimit);
        require(std::strlen(context.start_text) == context.start_text_length);
    }
    if (context.license_text) require(std::strlen(context.license_text) < mv::kScriptBlockSize);
    require(std::strlen(context.script_destination) < sizeof context.script_destination);
    std::free(context.start_text);
    std::free(context.license_text);
    return 0;
}
