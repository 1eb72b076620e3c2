// The seven built-in filters that replace our packer's standard programs, and
// the table that recognises those programs by length and CRC-32. Each filter
// works on the machine's memory (0x40000 + 4 bytes) with the registers of the
// run; it reads R4 as the block length, R6 as the output file position and R0,
// R1 as its parameters. Parameters that would take any access outside the
// memory make the filter refuse: it changes nothing, so the block passes
// unfiltered (the entry's CRC then reports the damage).
#pragma once
#include <cstdint>

namespace mv {

enum StandardFilterType : uint32_t {
    kFilterNone = 0,
    kFilterE8 = 1,
    kFilterE8E9 = 2,
    kFilterItanium = 3,
    kFilterRgb = 4,
    kFilterAudio = 5,
    kFilterDelta = 6,
    kFilterCase = 7,
};

struct StandardProgramSignature {
    uint32_t length;
    uint32_t crc;  // complemented CRC-32 of all program bytes
    uint32_t type;
};

inline constexpr StandardProgramSignature kStandardPrograms[7] = {
    {53, 0xAD576887u, kFilterE8},      {57, 0x3CD7E57Eu, kFilterE8E9},
    {120, 0x3769893Fu, kFilterItanium}, {29, 0x0E06077Du, kFilterDelta},
    {149, 0x1C2C5DC8u, kFilterRgb},     {216, 0xBC85E701u, kFilterAudio},
    {40, 0x46B9C560u, kFilterCase},
};

// Type of the standard program with this length and CRC, or kFilterNone.
uint32_t find_standard_program(uint32_t length, uint32_t crc);

// Runs built-in filter `type` over memory (0x40004 bytes) with registers
// R0..R7. Unknown types do nothing.
void run_standard_filter(uint32_t type, uint8_t* memory, const uint32_t* regs);

// Test and benchmark switch: true makes the x86 filters take their baseline
// form even where the processor has the extensions of the faster one (both
// give the same bytes). Process-wide; the module itself never sets it.
void force_portable_x86_filter(bool portable);

// Limits of the block length: the x86 and Itanium filters work in place below
// the global area; the others write their output behind the input.
inline constexpr uint32_t kInPlaceFilterLimit = 0x3C000;
inline constexpr uint32_t kCopyFilterLimit = 0x1E000;

}  // namespace mv
