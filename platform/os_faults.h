// Fault injection for tests and fuzzing, at the OS seam: the Nth read, write
// or allocation from now fails as the system would let it fail (a read
// error; a disk that is full after half of the buffer; no memory). Off (0)
// unless a test arms it; the counting is process-wide, as the files are.
//
// Allocations are counted at the allocation hook (common/allocation_hook.h):
// arming Fault::Allocation puts a counting hook in front of the one in force,
// so every block the module takes, in any layer, can be the one that fails.
#pragma once
#include <cstddef>
#include <cstdint>

namespace mv::os {

enum class Fault : int { Read = 0, Write = 1, Allocation = 2 };

// The nth call of that kind from now fails once (n = 1: the next one); 0
// disarms it.
void fail_nth(Fault kind, uint32_t n);

// True while any kind is armed (work that would count calls on several
// threads then stays on one).
bool faults_armed();

// Counts one call of that kind; true when this call is the one to fail.
bool fault_now(Fault kind);

// Allocations asked for at the hook since the counting hook was put in
// place (by the first fail_nth(Fault::Allocation, ...) or by this call),
// failed ones included; a test counts a clean run to fail each in turn.
uint64_t allocations_counted();

}  // namespace mv::os
