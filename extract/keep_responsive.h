// The throttled message pump of long work: nothing during the first 100 ms
// after the first call of the process, then one window message per call and
// a check for a cancel. A cancel stops the run as a user break.
#pragma once

namespace mv {

// False when the run is stopped (a cancel was seen now or earlier).
bool keep_responsive();

}  // namespace mv
