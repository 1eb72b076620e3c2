// The alphabet of the LZ stream, shared by the decoder and our encoder: the
// window, the sizes of the four tables and where each starts in the table
// lengths, the main symbols with a meaning of their own, and the bases and
// extra-bit counts of the 60 distance codes, the 28 length codes (main symbols
// 271..298 and repeat lengths) and the 8 short distance codes (symbols
// 263..270). They are computed by the compiler, so they exist once per
// process with no start-up work and no shared mutable state.
#pragma once
#include <array>
#include <cstdint>

namespace mv::lz {

inline constexpr uint32_t kWindowSize = 4194304;
inline constexpr uint32_t kWindowMask = kWindowSize - 1;

inline constexpr uint32_t kMainSize = 299;
inline constexpr uint32_t kDistanceSize = 60;
inline constexpr uint32_t kLowDistanceSize = 17;
inline constexpr uint32_t kRepeatSize = 28;
inline constexpr uint32_t kPrecodeSize = 20;
inline constexpr uint32_t kTablesSize = kMainSize + kDistanceSize + kLowDistanceSize + kRepeatSize;
static_assert(kTablesSize == 404);
// Where each table's lengths start in the 404 lengths of a table block.
inline constexpr uint32_t kDistanceOffset = kMainSize;                      // 299
inline constexpr uint32_t kLowOffset = kDistanceOffset + kDistanceSize;     // 359
inline constexpr uint32_t kRepeatOffset = kLowOffset + kLowDistanceSize;    // 376
// Code lengths are at most 15 bits.
inline constexpr uint32_t kMaxCodeBits = 15;
// Low-distance symbol 16: the last low value again, 16 times.
inline constexpr uint32_t kLowRepeat = 16;

// The pre-code that codes a table block's 404 lengths: symbols 0..15 are a
// length (added to the previous table's, modulo 16), the other four runs,
// each followed by its count: the length before repeated, or zeros, 3..10
// times (3 bits: count - 3) or 11..138 times (7 bits: count - 11).
inline constexpr uint32_t kPrecodeRepeatShort = 16;
inline constexpr uint32_t kPrecodeRepeatLong = 17;
inline constexpr uint32_t kPrecodeZerosShort = 18;
inline constexpr uint32_t kPrecodeZerosLong = 19;
inline constexpr uint32_t kShortRunMin = 3, kShortRunMax = 10, kShortRunBits = 3;
inline constexpr uint32_t kLongRunMin = 11, kLongRunMax = 138, kLongRunBits = 7;
static_assert(kShortRunMax == kShortRunMin + (1u << kShortRunBits) - 1);
static_assert(kLongRunMax == kLongRunMin + (1u << kLongRunBits) - 1);
static_assert(kPrecodeZerosLong + 1 == kPrecodeSize);
// The count bits behind a pre-code symbol (none behind a length).
inline constexpr uint32_t precode_run_bits(uint32_t symbol) {
    return symbol == kPrecodeRepeatShort || symbol == kPrecodeZerosShort  ? kShortRunBits
           : symbol == kPrecodeRepeatLong || symbol == kPrecodeZerosLong ? kLongRunBits
                                                                          : 0;
}

// Main symbols with a meaning of their own.
inline constexpr uint32_t kEndOfBlock = 256;
inline constexpr uint32_t kFilterRecord = 257;
inline constexpr uint32_t kLastMatch = 258;
inline constexpr uint32_t kFirstRepeat = 259;   // 259..262: one of the four recent distances
inline constexpr uint32_t kFirstShort = 263;    // 263..270: length 2, short distance
inline constexpr uint32_t kFirstLong = 271;     // 271..298: length code, then a distance code

// The longest write one LZ symbol can make: length code 27 (224 + 31 + 3)
// plus the bonus of 2 for distances of 262144 and more.
inline constexpr uint32_t kMaxLzMatch = 260;

struct CodeTable60 {
    std::array<uint32_t, kDistanceSize> base{};
    std::array<uint8_t, kDistanceSize> bits{};
};

// Codes per extra-bit count 0..18; the bases follow one another by the
// range of the previous code.
inline constexpr CodeTable60 make_distance_table() {
    constexpr uint8_t kCodesPerBits[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
    CodeTable60 t{};
    uint32_t code = 0, base = 0;
    for (uint32_t bits = 0; bits < 19; ++bits) {
        for (uint32_t k = 0; k < kCodesPerBits[bits]; ++k, ++code) {
            t.base[code] = base;
            t.bits[code] = static_cast<uint8_t>(bits);
            base += 1u << bits;
        }
    }
    return t;
}
inline constexpr CodeTable60 kDistance = make_distance_table();
static_assert(kDistance.base[32] == 65536 && kDistance.bits[32] == 15);
static_assert(kDistance.base[34] == 131072 && kDistance.base[47] == 983040 && kDistance.bits[47] == 16);
static_assert(kDistance.base[48] == 1048576 && kDistance.base[59] == 3932160 && kDistance.bits[59] == 18);

inline constexpr uint8_t kLengthBase[kRepeatSize] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                                     24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
inline constexpr uint8_t kLengthBits[kRepeatSize] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                                     2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
static_assert(kLengthBase[27] + (1u << kLengthBits[27]) - 1 + 3 + 2 == kMaxLzMatch);

inline constexpr uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
inline constexpr uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Bits that follow each main symbol's code as its field: the length bits
// of symbols 271..298, the distance bits of 263..270, none for the others.
struct MainFieldBits {
    std::array<uint8_t, kMainSize> bits{};
};
inline constexpr MainFieldBits make_main_field_bits() {
    MainFieldBits t{};
    for (uint32_t i = 0; i < 8; ++i) t.bits[kFirstShort + i] = kShortBits[i];
    for (uint32_t i = 0; i < kRepeatSize; ++i) t.bits[kFirstLong + i] = kLengthBits[i];
    return t;
}
inline constexpr MainFieldBits kMainFieldBits = make_main_field_bits();
static_assert(kMainFieldBits.bits[kMainSize - 1] == 5 && kMainFieldBits.bits[kFirstShort] == 2);

// Bits that follow each distance code in the stream: all its extra bits
// for codes up to 9; for codes from 10 (4 extra bits or more) all but the
// low 4, which come from the low distance code.
inline constexpr uint32_t kFirstLowDistanceCode = 10;
struct DistanceFieldBits {
    std::array<uint8_t, kDistanceSize> bits{};
};
inline constexpr DistanceFieldBits make_distance_field_bits() {
    DistanceFieldBits t{};
    for (uint32_t c = 0; c < kDistanceSize; ++c)
        t.bits[c] = static_cast<uint8_t>(kDistance.bits[c] - (c >= kFirstLowDistanceCode ? 4 : 0));
    return t;
}
inline constexpr DistanceFieldBits kDistanceFieldBits = make_distance_field_bits();
static_assert(kDistance.bits[kFirstLowDistanceCode] == 4 && kDistanceFieldBits.bits[kDistanceSize - 1] == 14);

}  // namespace mv::lz
