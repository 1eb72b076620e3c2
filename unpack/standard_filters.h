// The seven built-in filters that replace our packer's standard programs:
// one row each, with the program it stands for (recognised by length and
// CRC-32), the block lengths it accepts and its decoder. Each filter works on
// the machine's memory (0x40000 + 4 bytes) with the registers of the run; it
// reads R4 as the block length, R6 as the output file position and R0, R1 as
// its parameters. Parameters that would take any access outside the memory
// make the filter refuse (BadData): it changes nothing below the global area,
// so the block passes unfiltered (the entry's CRC then reports the damage).
// The packer's side of each filter (its program, record registers, forward
// transform, switch word) is a row of pack/filter_table.h under the same type.
#pragma once
#include <cstdint>

#include "unpack/decode_result.h"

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
};

struct StandardFilter {
    uint32_t type;
    StandardProgramSignature program;  // the program this filter stands for
    uint32_t block_limit;              // blocks of this length or longer are refused
    // Filters the block in memory (0x40004 bytes) with registers R0..R7:
    // Done, or BadData when it refused.
    DecodeResult (*run)(uint8_t* memory, const uint32_t* regs);
};

inline constexpr uint32_t kStandardFilterCount = 7;
extern const StandardFilter kStandardFilters[kStandardFilterCount];

// The row of a filter type; null for kFilterNone and unknown types.
const StandardFilter* find_standard_filter(uint32_t type);

// Type of the standard program with this length and CRC, or kFilterNone.
uint32_t find_standard_program(uint32_t length, uint32_t crc);

// Runs built-in filter `type` over memory with registers R0..R7; an unknown
// type does nothing and is BadData.
DecodeResult run_standard_filter(uint32_t type, uint8_t* memory, const uint32_t* regs);

// Test and benchmark switch: true makes the x86, RGB and audio filters take
// their baseline forms even where the processor has the extensions of the
// faster ones (both give the same bytes). Process-wide; the module itself
// never sets it.
void force_baseline_filters(bool baseline);

// Limits of the block length: the x86 and Itanium filters work in place below
// the global area; the others write their output behind the input.
inline constexpr uint32_t kInPlaceFilterLimit = 0x3C000;
inline constexpr uint32_t kCopyFilterLimit = 0x1E000;

}  // namespace mv
