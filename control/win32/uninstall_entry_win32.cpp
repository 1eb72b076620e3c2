#include "control/uninstall_entry.h"

#include <cstring>

#include "common/crc32.h"
#include "common/text_format.h"
#include "control/install_record.h"
#include "control/uninstaller_copy.h"
#include "extract/run_state.h"
#include "platform/os.h"
#include "platform/os_actions.h"
#include "platform/os_elevation.h"
#include "platform/os_uninstall_entry.h"
#include "platform/text_copy.h"

namespace mv {
namespace {

// The entry's key: one per destination, so two installs of one program in
// two folders are two entries.
void entry_id(const char* destination, char* out, size_t capacity) {
    uint32_t crc = ~crc32_update(0xFFFFFFFFu, destination, std::strlen(destination));
    char hex[9];
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 8; ++i) hex[i] = digits[(crc >> (28 - 4 * i)) & 15];
    hex[8] = 0;
    format_text(out, static_cast<int32_t>(capacity), "MossvikSFX-%s", hex);
}

void without_end_separator(const char* folder, char* out, size_t capacity) {
    copy_text(out, capacity, folder);
    size_t n = std::strlen(out);
    while (n > 3 && (out[n - 1] == '\\' || out[n - 1] == '/')) out[--n] = 0;
}

}  // namespace

void write_uninstall_entry(const SfxContext& c, const char* destination, const char* program) {
    char id[64];
    entry_id(destination, id, sizeof id);
    char quoted[1100], quiet[1100], location[1024];
    format_text(quoted, sizeof quoted, "\"%s\"", program);
    format_text(quiet, sizeof quiet, "\"%s\" /s", program);
    without_end_separator(destination, location, sizeof location);
    int64_t kib = (run_state().bytes_written + 1023) / 1024;
    os::UninstallEntry e{uninstall_display_name(c, destination), location, quoted, quiet, program, c.uninstall_publisher,
                         static_cast<uint32_t>(kib > 0xFFFFFFFF ? 0xFFFFFFFF : kib)};
    // The machine's list when the install ran with full rights; the user's
    // when it did not, or the machine's refused.
    bool machine = os::process_elevated();
    if (!os::write_uninstall_entry(machine, id, e)) {
        if (!machine || !os::write_uninstall_entry(false, id, e)) return;
        machine = false;
    }
    char key[600];
    format_text(key, sizeof key, "%s\\%s", os::kUninstallKeyParent, id);
    record_registry_value(machine ? "HKLM" : "HKCU", key, "*");
}

void remove_uninstall_entry(const char* root, const char* key) {
    const char* id = std::strrchr(key, '\\');
    id = id ? id + 1 : key;
    // Only an entry of ours, whatever a changed record may say.
    if (std::strncmp(id, "MossvikSFX-", 11) != 0) return;
    os::delete_uninstall_entry(std::strcmp(root, "HKLM") == 0, id);
}

void start_uninstall_finisher(const SfxContext& c, const char* folder) {
    char temp[1024];
    if (!os::temp_folder(temp, sizeof temp)) return;
    char copy[1100];
    for (int n = 0; n < 1000; ++n) {
        char number[16];
        format_decimal(n, number);
        format_text(copy, sizeof copy, "%smossvik-uninstall-%s.exe", temp, number);
        if (os::get_attributes(copy, nullptr) == os::kInvalidAttributes) break;
    }
    os::FileHandle own = os::open_file(c.module_path, nullptr, false, true);
    if (own == os::kInvalidHandle) return;
    int64_t size = 0;
    bool sized = os::file_size(own, &size);
    os::close_file(own);
    if (!sized || !copy_file_prefix(c.module_path, size, copy)) return;
    char bare[1024], parameters[1200];
    without_end_separator(folder, bare, sizeof bare);
    format_text(parameters, sizeof parameters, "\"/finish-uninstall=%s\"", bare);
    if (!os::start_detached(copy, parameters)) os::delete_file(copy, nullptr);
}

int32_t finish_windows_uninstall(const SfxContext& c, const char* folder) {
    char program[1100];
    size_t n = std::strlen(folder);
    const char* between = n && (folder[n - 1] == '\\' || folder[n - 1] == '/') ? "" : "\\";
    format_text(program, sizeof program, "%s%s%s", folder, between, uninstaller_name(c));
    // The uninstaller ends right after it started this copy; its file can be
    // deleted once it has. Given up after about ten seconds.
    for (int tries = 0; tries < 100; ++tries) {
        if (os::get_attributes(program, nullptr) == os::kInvalidAttributes || os::delete_file(program, nullptr)) break;
        os::sleep_ms(100);
    }
    char elsewhere[1024];
    if (os::temp_folder(elsewhere, sizeof elsewhere)) os::set_current_folder(elsewhere, nullptr);
    os::remove_folder(folder);
    // This copy cannot delete itself either: the system does, at its next start.
    os::delete_at_reboot(c.module_path);
    return kExitSuccess;
}

}  // namespace mv
