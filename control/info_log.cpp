#include "control/info_log.h"

#include <cstring>
#include <new>

#include "common/allocation_hook.h"
#include "platform/disk_file.h"
#include "platform/os.h"

namespace mv {
namespace {
DiskFile* g_log = nullptr;  // process-wide while the module runs
}

void open_info_log() {
    char path[1024];
    if (g_log || !os::get_environment("MOSSVIK_SFX_LOG", path, sizeof path) || !path[0]) return;
    open_info_log_at(path);
}

void open_info_log_at(const char* path) {
    if (g_log || !path[0]) return;
    // Made only when a log is asked for: a static file object (3 KiB of
    // names, not all zero) would be stored in the module image. It stays
    // open until the process ends.
    void* block = allocate(sizeof(DiskFile), MemoryPurpose::Other);
    if (!block) return;
    DiskFile* file = new (block) DiskFile;
    file->delete_allowed = false;  // a fatal exit must not remove the log
    if (!file->create(path, nullptr)) {
        file->~DiskFile();
        release(block, sizeof(DiskFile), MemoryPurpose::Other);
        return;
    }
    file->created = false;
    g_log = file;
}

void log_info_line(const char* text, bool error) {
    if (!g_log) return;
    g_log->write(error ? "E " : "I ", 2);
    g_log->write(text, static_cast<uint32_t>(std::strlen(text)));
    g_log->write("\n", 1);
}

}  // namespace mv
