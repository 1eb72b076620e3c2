// The Linux module's runs that install nothing: --list writes one line per
// entry on standard output; --check tests every entry and writes its outcome
// there; --info describes the installer. Problems are reported as in an
// installation (on the terminal), and the exit code is the run's.
#pragma once
#include <cstdint>

namespace mv {

int32_t list_module_entries(const char* module_path);
int32_t check_module_entries(const char* module_path);
// --info: the title, the size, the entries, the script's commands, the
// module's version, one "Name: value" line each (the commands indented).
int32_t show_module_info(const char* module_path);

}  // namespace mv
