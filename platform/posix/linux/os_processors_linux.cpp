// Linux side of the processor count: the affinity mask (a GNU extension),
// else all the machine has.
#include <sched.h>

#include <thread>

#include "platform/os_processors.h"

namespace mv::os {

int32_t usable_processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int32_t>(n) : 1;
}

}  // namespace mv::os
