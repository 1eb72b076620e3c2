#include <unistd.h>

#include "platform/os_elevation.h"

namespace mv::os {

bool folder_writable(const char*) { return true; }  // the Linux module says why a write fails
bool process_elevated() { return geteuid() == 0; }
bool relaunch_elevated(const char*, int32_t*) { return false; }

}  // namespace mv::os
