// Little-endian 32-bit loads and stores at any byte address of the filter
// machine's memory. The machine's values are little-endian; so are the hosts
// we build for, which lets a register and a memory word share one accessor.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

namespace mv {

static_assert(std::endian::native == std::endian::little, "the filter machine assumes a little-endian host");

inline uint32_t vm_load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void vm_store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace mv
