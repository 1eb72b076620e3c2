// A destination the user cannot write to (Program Files for a standard user
// with asInvoker): the module runs again with full rights ("runas"), with
// the same command tail, the chosen destination (/D=) and /relaunched, and
// this process ends with that run's exit code.
#pragma once
#include <cstdint>

namespace mv {

// The system calls the decision makes (the tests record them).
struct ElevationSystem {
    bool (*folder_writable)(const char* folder);
    bool (*process_elevated)();
    bool (*relaunch_elevated)(const char* parameters, int32_t* exit_code);
};
const ElevationSystem& system_elevation();

// True when the module was run again for `destination` (its exit code in
// *exit_code): the folder cannot be written, the process lacks full rights,
// this run is not itself a relaunch, and the system started the new run.
// False: this process goes on (and reports what fails).
bool relaunch_for_destination(const ElevationSystem& system, const char* tail, const char* destination,
                              bool relaunched, int32_t* exit_code);

}  // namespace mv
