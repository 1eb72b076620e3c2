// The throttled message pump of long work: nothing during the first 100 ms
// after the first call of the process, then one window message per call and
// a check for a cancel, which ends the process with the user-break code.
#pragma once

namespace mv {

void keep_responsive();

}  // namespace mv
