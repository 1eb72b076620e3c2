/*
 * Passes random-byte requests straight to the platform layer, returning its result unchanged.
 */
#include "pack/random_seed.h"

#include "platform/os_random.h"

namespace mv::pack {

bool random_bytes(uint8_t* out, size_t size) { return os::random_bytes(out, size); }

}  // namespace mv::pack
