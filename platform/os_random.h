// The OS seam for random bytes from the system's generator (the salts and
// keys the packer makes). Implemented by platform/posix/linux/os_random_linux.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

namespace mv::os {

// Fills out with size random bytes; false when the system gives none.
bool random_bytes(uint8_t* out, size_t size);

}  // namespace mv::os
