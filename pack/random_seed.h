// Secret key seeds for the packer's keygen: bytes from the system's random
// generator (os::random_bytes), never from a clock.
#pragma once
#include <cstddef>
#include <cstdint>

namespace mv::pack {

// Fills out with size random bytes; false when the source cannot give them.
bool random_bytes(uint8_t* out, size_t size);

}  // namespace mv::pack
