// The codes a process of ours ends with (os::exit_process, and the runtime
// shims that end it on a failed allocation): the self-extracting module's,
// and the packer's, which uses the module's code wherever it means the same.
//
//   0 success                1 warning (something left out, nothing to do)
//   2 fatal error (the packer: a usage error, or not an archive)
//   3 damaged data or a wrong password (a CRC failed)     5 write error
//   6 cannot open the archive    8 not enough memory
//   9 cannot create a file or folder                    255 stopped by the user
#pragma once

namespace mv {

inline constexpr int kExitSuccess = 0, kExitWarning = 1, kExitFatal = 2, kExitCrc = 3, kExitWrite = 5,
                     kExitOpen = 6, kExitMemory = 8, kExitCreate = 9, kExitUserBreak = 255;

}  // namespace mv
