#include "platform/os_faults.h"

#include <cstdlib>

namespace mv::os {
namespace {
uint32_t g_countdown[3] = {0, 0, 0};  // per kind; 0: not armed
}

void fail_nth(Fault kind, uint32_t n) { g_countdown[static_cast<int>(kind)] = n; }

bool faults_armed() { return g_countdown[0] || g_countdown[1] || g_countdown[2]; }

bool fault_now(Fault kind) {
    uint32_t& c = g_countdown[static_cast<int>(kind)];
    return c > 0 && --c == 0;
}

void* allocate(size_t size) { return fault_now(Fault::Allocation) ? nullptr : std::malloc(size); }

void* reallocate(void* block, size_t size) {
    return fault_now(Fault::Allocation) ? nullptr : std::realloc(block, size);
}

}  // namespace mv::os
