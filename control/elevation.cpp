#include "control/elevation.h"

#include "common/text_format.h"
#include "platform/os_elevation.h"
#include "ui/sfx_ui.h"

namespace mv {

namespace {

// The start window goes while the other run has the user's attention, and
// comes back when that run could not be started.
bool relaunch_out_of_sight(const char* parameters, int32_t* exit_code) {
    SfxUi& ui = the_ui();
    bool hidden = ui.hide_start_dialog();
    bool started = os::relaunch_elevated(parameters, exit_code);
    if (!started && hidden) ui.show_start_dialog();
    return started;
}

}  // namespace

const ElevationSystem& system_elevation() {
    static const ElevationSystem real = {os::folder_writable, os::process_elevated, relaunch_out_of_sight};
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
