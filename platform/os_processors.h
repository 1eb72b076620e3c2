// The OS seam for how many threads the packer runs: the processors this
// process may use (an affinity mask such as taskset's, a container's limit),
// since more threads than that only share the same processors and hold more
// memory. Implemented by platform/posix/linux/os_processors_linux.cpp.
#pragma once
#include <cstdint>

namespace mv::os {

// At least 1.
int32_t usable_processors();

}  // namespace mv::os
