// Zeroing that survives optimisation: a plain memset before a buffer dies is
// removed by the compiler, so every byte is stored through a volatile pointer
// and an empty asm statement that "uses" the memory keeps the stores ordered
// before whatever frees or reuses it.
#include "crypt/secure_wipe.h"

#include <cstdint>

namespace mv {

void secure_wipe(void* data, size_t size) {
    if (data == nullptr) return;
    volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) p[i] = 0;
    __asm__ __volatile__("" : : "r"(data) : "memory");
}

}  // namespace mv
