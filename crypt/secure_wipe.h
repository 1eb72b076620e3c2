// Overwrites secrets (passwords, keys, chaining values, hash states) with zero
// bytes in a way the optimiser cannot drop as a dead store: the writes go
// through a volatile pointer and a compiler barrier follows them.
#pragma once
#include <cstddef>

namespace mv {

void secure_wipe(void* data, size_t size);

}  // namespace mv
