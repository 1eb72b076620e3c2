#include "platform/os_faults.h"

#include "common/allocation_hook.h"

namespace mv::os {
namespace {
uint32_t g_countdown[3] = {0, 0, 0};  // per kind; 0: not armed

// The hook that was in force when the counting hook was put in front of it;
// every call that does not fail goes on to it.
AllocationHook g_forward = {};
uint64_t g_allocations = 0;

void* counted_allocate(void*, size_t size, MemoryPurpose purpose) {
    ++g_allocations;
    if (fault_now(Fault::Allocation)) return nullptr;
    return g_forward.allocate(g_forward.context, size, purpose);
}

void* counted_reallocate(void*, void* block, size_t old_size, size_t new_size, MemoryPurpose purpose) {
    ++g_allocations;
    if (fault_now(Fault::Allocation)) return nullptr;
    return g_forward.reallocate(g_forward.context, block, old_size, new_size, purpose);
}

void forward_release(void*, void* block, size_t size, MemoryPurpose purpose) {
    g_forward.release(g_forward.context, block, size, purpose);
}

// Puts the counting hook in front of the hook in force, unless it is the one
// in force already (a test may have installed its own since).
void count_allocations() {
    AllocationHook current = set_allocation_hook({counted_allocate, counted_reallocate, forward_release, nullptr});
    if (current.allocate != counted_allocate) g_forward = current;
}

}  // namespace

void fail_nth(Fault kind, uint32_t n) {
    if (kind == Fault::Allocation && n > 0) count_allocations();
    g_countdown[static_cast<int>(kind)] = n;
}

bool faults_armed() { return g_countdown[0] || g_countdown[1] || g_countdown[2]; }

bool fault_now(Fault kind) {
    uint32_t& c = g_countdown[static_cast<int>(kind)];
    // Armed with 2, the first call passes and the second fails.
    return c > 0 && --c == 0;
}

uint64_t allocations_counted() {
    count_allocations();
    return g_allocations;
}

}  // namespace mv::os
