// The Windows module's installer switches, taken out of the command tail
// before it is passed on to the Setup programs:
//   /D=path            the destination (the rest of the line, spaces and all,
//                      as installer users know it: it comes last)
//   /log=file          a copy of the information window's lines in that file
//   /overwrite=all     files already there are replaced without a question
//   /overwrite=skip    files already there are kept without a question
//   /relaunched        this run is the module started again with full rights
//                      for a destination the first run could not write
// Names are matched without regard to case; a value may be quoted ("...").
#pragma once
#include <cstddef>
#include <cstdint>

namespace mv {

struct InstallerSwitches {
    char destination[1024];
    char log_file[1024];
    int32_t overwrite;  // 0 not given, 1 replace all, 2 skip all
    bool relaunched;
};

// Fills `out` from `tail` and removes what it took (with the space before
// it) from `tail`; everything else stays as it was.
void take_installer_switches(char* tail, InstallerSwitches& out);

}  // namespace mv
