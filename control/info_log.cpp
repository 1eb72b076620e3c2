#include "control/info_log.h"

#include <cstring>

#include "platform/disk_file.h"
#include "platform/os.h"

namespace mv {
namespace {
DiskFile* g_log = nullptr;  // process-wide while the module runs
}

void open_info_log() {
    char path[1024];
    if (g_log || !os::get_environment("MOSSVIK_SFX_LOG", path, sizeof path) || !path[0]) return;
    static DiskFile file;
    file.delete_allowed = false;  // a fatal exit must not remove the log
    if (!file.create(path, nullptr)) return;
    file.created = false;
    g_log = &file;
}

void log_info_line(const char* text, bool error) {
    if (!g_log) return;
    g_log->write(error ? "E " : "I ", 2);
    g_log->write(text, static_cast<uint32_t>(std::strlen(text)));
    g_log->write("\n", 1);
}

}  // namespace mv
