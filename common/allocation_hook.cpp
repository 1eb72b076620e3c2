/*
 * Sends each memory call through one process-wide table of function pointers, g_hook, which starts
 * as the C library's malloc family and which set_allocation_hook swaps whole.
 */
#include "common/allocation_hook.h"

#include <cstdlib>
#include <cstring>

namespace mv {
namespace {

void* c_allocate(void*, size_t size, MemoryPurpose) { return std::malloc(size); }

void* c_reallocate(void*, void* block, size_t, size_t new_size, MemoryPurpose) {
    return std::realloc(block, new_size);
}

void c_release(void*, void* block, size_t, MemoryPurpose) { std::free(block); }

// Constant-initialised, so static constructors in other files that allocate before main already
// find a working hook.
AllocationHook g_hook = {c_allocate, c_reallocate, c_release, nullptr};

}  // namespace

AllocationHook default_allocation_hook() { return {c_allocate, c_reallocate, c_release, nullptr}; }

AllocationHook set_allocation_hook(const AllocationHook& hook) {
    AllocationHook previous = g_hook;
    g_hook = hook;
    return previous;
}

void* allocate(size_t size, MemoryPurpose purpose) { return g_hook.allocate(g_hook.context, size, purpose); }

void* allocate_zeroed(size_t size, MemoryPurpose purpose) {
    void* block = allocate(size, purpose);
    // A failed allocation goes back to the caller as null, and memset must not touch it.
    if (block != nullptr) std::memset(block, 0, size);
    return block;
}

void* reallocate(void* block, size_t old_size, size_t new_size, MemoryPurpose purpose) {
    // A growing array can start from null; the hook's own reallocate therefore never receives a
    // null block.
    if (block == nullptr) return allocate(new_size, purpose);
    return g_hook.reallocate(g_hook.context, block, old_size, new_size, purpose);
}

void release(void* block, size_t size, MemoryPurpose purpose) {
    if (block != nullptr) g_hook.release(g_hook.context, block, size, purpose);
}

}  // namespace mv
