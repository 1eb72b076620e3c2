// The code tables of the packed stream as the encoder sees them: alphabet
// sizes, the length, short-distance and distance code bases with their extra
// bits, and the lookups from a value to its code. The decoder builds the same
// tables from the same rule; keeping the encoder's copy in one header lets the
// unit tests pin it against that rule once.
#pragma once
#include <array>
#include <cstdint>

namespace mv::lzcodes {

inline constexpr uint32_t kWindowSize = 0x400000;  // 4 MiB
inline constexpr uint32_t kWindowMask = kWindowSize - 1;

inline constexpr uint32_t kMainSymbols = 299;
inline constexpr uint32_t kDistanceSymbols = 60;
inline constexpr uint32_t kLowSymbols = 17;
inline constexpr uint32_t kRepeatSymbols = 28;
inline constexpr uint32_t kPrecodeSymbols = 20;
inline constexpr uint32_t kTableLengths = kMainSymbols + kDistanceSymbols + kLowSymbols + kRepeatSymbols;  // 404
inline constexpr uint32_t kDistanceOffset = kMainSymbols;                       // 299
inline constexpr uint32_t kLowOffset = kDistanceOffset + kDistanceSymbols;      // 359
inline constexpr uint32_t kRepeatOffset = kLowOffset + kLowSymbols;             // 376
inline constexpr uint32_t kMaxCodeBits = 15;

// Main alphabet.
inline constexpr uint32_t kEndOfBlock = 256;
inline constexpr uint32_t kFilterRecord = 257;
inline constexpr uint32_t kLastMatch = 258;
inline constexpr uint32_t kRepeatFirst = 259;  // 259..262: recent distance 0..3
inline constexpr uint32_t kShortFirst = 263;   // 263..270: length 2, distance 1..256
inline constexpr uint32_t kMatchFirst = 271;   // 271..298: length code 0..27
inline constexpr uint32_t kLowRepeat = 16;     // low-distance symbol: reuse the last low value 16 times

inline constexpr uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   10,  12,  14,  16,  20,
                                            24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
inline constexpr uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                            2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
inline constexpr uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
inline constexpr uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

struct DistanceCodes {
    uint32_t base[kDistanceSymbols];
    uint8_t bits[kDistanceSymbols];
};

// Four codes without extra bits, two for each of 1..15 extra bits, fourteen
// with 16 and twelve with 18; each base follows the previous code's range.
constexpr DistanceCodes make_distance_codes() {
    DistanceCodes t{};
    const uint8_t per_bits[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
    uint32_t code = 0, base = 0;
    for (uint8_t b = 0; b < 19; ++b) {
        for (uint8_t k = 0; k < per_bits[b]; ++k) {
            t.base[code] = base;
            t.bits[code] = b;
            base += 1u << b;
            ++code;
        }
    }
    return t;
}
inline constexpr DistanceCodes kDistance = make_distance_codes();
static_assert(kDistance.base[59] + (1u << kDistance.bits[59]) == kWindowSize, "distance codes cover the window");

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
