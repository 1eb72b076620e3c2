#include "control/uninstaller_copy.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "common/allocation_hook.h"
#include "common/text_format.h"
#include "control/install_record.h"
#include "control/uninstall_entry.h"
#include "platform/os.h"
#include "platform/os_modes.h"
#include "platform/text_copy.h"

namespace mv {

void apply_uninstall_command(SfxContext& c, const char* name, const char* publisher) {
    // Without a name the system's list would show an empty line: the
    // destination's own name stands in (filled when the record is made).
    copy_text(c.uninstall_title, sizeof c.uninstall_title, name && name[0] ? name : "*");
    copy_text(c.uninstall_publisher, sizeof c.uninstall_publisher, publisher ? publisher : "");
}

const char* uninstall_display_name(const SfxContext& c, const char* destination) {
    if (c.uninstall_title[0] && std::strcmp(c.uninstall_title, "*") != 0) return c.uninstall_title;
    if (c.title && c.title[0]) return c.title;
    return destination;
}

const char* uninstaller_name(const SfxContext& c) { return c.linux_rules ? "uninstall" : "uninstall.exe"; }

bool copy_file_prefix(const char* from, int64_t length, const char* to) {
    os::FileHandle in = os::open_file(from, nullptr, false, true);
    if (in == os::kInvalidHandle) return false;
    char temporary[1100];
    format_text(temporary, sizeof temporary, "%s%s", to, ".new");
    os::FileHandle out = os::create_file(temporary, nullptr);
    if (out == os::kInvalidHandle) {
        os::close_file(in);
        return false;
    }
    const uint32_t kStep = 1u << 16;
    Held<char> held(static_cast<char*>(allocate(kStep, MemoryPurpose::Record)), kStep, MemoryPurpose::Record);
    char* buffer = held.get();
    bool ok = buffer != nullptr;
    int64_t left = length;
    while (ok && left > 0) {
        uint32_t want = left > kStep ? kStep : static_cast<uint32_t>(left), got = 0, wrote = 0;
        ok = os::read_file(in, buffer, want, &got) && got == want && os::write_file(out, buffer, got, &wrote) &&
             wrote == got;
        left -= got;
    }
    held.reset();
    os::close_file(in);
    ok = os::close_file(out) && ok;
    if (ok) {
        // A program: readable and runnable by all, as the umask allows.
        os::apply_unix_mode(temporary, 0755);
        ok = os::replace_file(temporary, to);
    }
    if (!ok) os::delete_file(temporary, nullptr);
    return ok;
}

void leave_uninstaller(const SfxContext& c) {
    if (!c.uninstall_title[0]) return;
    const char* destination = install_record_destination();
    if (!destination[0]) return;
    // The program is what comes before the archive (a translation table
    // included): the archive's signature starts where it ends.
    int64_t program = 0;
    {
        ArchiveReader reader;
        if (!reader.open_archive(c.module_path)) return;
        program = reader.archive_offset;
    }
    if (program <= 0) return;
    char target[1100];
    size_t n = std::strlen(destination);
    char between[2] = {os::native_separator(), 0};
    if (n && (destination[n - 1] == '\\' || destination[n - 1] == '/')) between[0] = 0;
    format_text(target, sizeof target, "%s%s%s", destination, between, uninstaller_name(c));
    if (!copy_file_prefix(c.module_path, program, target)) return;
    record_uninstaller(uninstaller_name(c));
    write_uninstall_entry(c, destination, target);
}

}  // namespace mv
