// Overwrites secrets with zero bytes in a way the compiler cannot drop.
#pragma once
#include <cstddef>

namespace mv {

inline void secure_wipe(void* data, size_t size) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (size--) *p++ = 0;
}

}  // namespace mv
