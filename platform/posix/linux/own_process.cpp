// Linux side of the process's own path and command line: both are read from
// the process's /proc entries (another POSIX system has its own call for the
// executable's path and keeps argv only in main).
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/os.h"

namespace mv::os {

bool module_path(char* out, uint32_t capacity) {
    ssize_t n = readlink("/proc/self/exe", out, capacity - 1);
    if (n <= 0 || static_cast<uint32_t>(n) >= capacity - 1) return false;
    out[n] = 0;
    return true;
}

namespace {
std::string g_command_line;  // built once from /proc/self/cmdline
}

const char* command_line() {
    if (g_command_line.empty()) {
        // Rebuild a Windows-style command line: arguments joined by spaces,
        // the module name quoted when it holds a space or a slash (a slash
        // would otherwise start the tail inside the name), and an argument
        // with blanks or quotes quoted (inner quotes doubled) so that it
        // reaches the setup programs as one argument.
        FILE* f = std::fopen("/proc/self/cmdline", "rb");
        std::string raw;
        if (f) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) raw.append(buf, n);
            std::fclose(f);
        }
        size_t i = 0;
        bool first = true;
        while (i < raw.size()) {
            size_t j = raw.find('\0', i);
            if (j == std::string::npos) j = raw.size();
            std::string arg = raw.substr(i, j - i);
            if (!first) g_command_line += ' ';
            if (first && arg.find_first_of(" /") != std::string::npos) {
                arg = "\"" + arg + "\"";
            } else if (!first && arg.find_first_of(" \t\"") != std::string::npos) {
                std::string quoted = "\"";
                for (char ch : arg) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
                arg = quoted + "\"";
            }
            g_command_line += arg;
            first = false;
            i = j + 1;
        }
        if (g_command_line.empty()) g_command_line = "mossvik-sfx";
    }
    return g_command_line.c_str();
}

}  // namespace mv::os
