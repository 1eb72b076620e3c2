// The encoder's side of the LZ alphabet: the lookups from a length or a
// distance to its code. The alphabet and code tables are the decoder's own
// (unpack/lz_alphabet.h), so the two sides cannot drift apart.
#pragma once
#include <cstdint>

#include "unpack/lz_alphabet.h"

namespace mv::lzcodes {

// The alphabet and the code tables themselves are the decoder's.
using namespace mv::lz;

// Length code of a length value 0..255 (a match length less its minimum).
inline uint32_t length_code(uint32_t v) {
    if (v < 8) return v;
    uint32_t top = 31 - static_cast<uint32_t>(__builtin_clz(v));  // 3..7
    return 8 + (top - 3) * 4 + ((v >> (top - 2)) & 3);
}

// Short-distance code of d - 1 (0..255).
inline uint32_t short_code(uint32_t v) {
    if (v < 8) return v >> 2;
    uint32_t top = 31 - static_cast<uint32_t>(__builtin_clz(v));  // 3..7
    return top < 7 ? top - 1 : 6 + ((v >> 6) & 1);
}

// Distance code of d - 1 (0..0x3FFFFF).
inline uint32_t distance_code(uint32_t v) {
    if (v < 4) return v;
    if (v < 131072) {
        uint32_t top = 31 - static_cast<uint32_t>(__builtin_clz(v));  // 2..16
        return 2 * top + ((v >> (top - 1)) & 1);
    }
    if (v < 1048576) return 34 + (v - 131072) / 65536;
    return 48 + (v - 1048576) / 262144;
}

// Extra length the decoder adds for far distances.
inline uint32_t length_bonus(uint32_t distance) {
    return (distance >= 0x2000 ? 1u : 0u) + (distance >= 0x40000 ? 1u : 0u);
}

}  // namespace mv::lzcodes
