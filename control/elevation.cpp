#include "control/elevation.h"

#include "common/text_format.h"
#include "platform/os_elevation.h"

namespace mv {

const ElevationSystem& system_elevation() {
    static const ElevationSystem real = {os::folder_writable, os::process_elevated, os::relaunch_elevated};
    return real;
}

bool relaunch_for_destination(const ElevationSystem& system, const char* tail, const char* destination,
                              bool relaunched, int32_t* exit_code) {
    if (relaunched || !destination[0] || system.folder_writable(destination) || system.process_elevated())
        return false;
    // /D= takes the rest of the line: it comes last.
    char parameters[2200];
    format_text(parameters, sizeof parameters, "%s /relaunched /D=%s", tail ? tail : "", destination);
    const char* start = parameters;
    while (*start == ' ') ++start;
    return system.relaunch_elevated(start, exit_code);
}

}  // namespace mv
