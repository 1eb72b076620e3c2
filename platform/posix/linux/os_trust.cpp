#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/os_trust.h"

namespace mv::os {

int32_t read_trusted_keys(char* out, int32_t capacity) {
    if (capacity <= 0) return 0;
    out[0] = 0;
    std::string folder;
    const char* config = getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') {
        folder = config;
    } else {
        const char* home = getenv("HOME");
        if (!home || !*home) {
            struct passwd* pw = getpwuid(getuid());
            home = pw && pw->pw_dir ? pw->pw_dir : "/";
        }
        folder = std::string(home) + "/.config";
    }
    std::FILE* f = std::fopen((folder + "/mossvik-sfx/trusted-keys").c_str(), "rb");
    if (!f) return 0;
    const size_t n = std::fread(out, 1, static_cast<size_t>(capacity - 1), f);
    std::fclose(f);
    out[n] = 0;
    return static_cast<int32_t>(n);
}

}  // namespace mv::os
