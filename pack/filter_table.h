// The packer's side of each standard filter, one row per type: the program
// its records carry, the registers a record sets, the forward transform, how
// an entry is cut into blocks for it, and the word the filter switch gives
// it. The decoder's side (the program's signature, the block limit, the
// built-in decoder) is the row of unpack/standard_filters.h under the same
// type, so a new filter is one row in each table plus its code.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pack/filter_programs.h"
#include "pack/lz_filter_plan.h"

namespace mv {

class VmAssembler;

// What follows the filter's word in the switch.
enum class FilterSwitchArguments : uint8_t {
    none,         // "e8"
    channels,     // "delta:N": 1 to 32 channels
    row_and_green // "rgb:WIDTH:GREEN": a row width (a multiple of 3, 6 to 32766) and 0..2
};

// The stretch the blocks of an entry are cut at multiples of.
enum class FilterBlockUnit : uint8_t { sixteen, channels, row };

struct PackerFilter {
    uint32_t type;
    // The switch's word, the form the help and errors show, what follows the
    // word and what is said when that does not parse; word null: the switch
    // does not offer the filter.
    const char* word;
    const char* usage;
    FilterSwitchArguments arguments;
    const char* argument_error;
    FilterBlockUnit unit;
    void (*write_program)(VmAssembler& out);
    // Null: the record sets no register of its own.
    void (*set_registers)(const LzFilter& parameters, uint32_t block_length, FilterSetup& f);
    // Null: the packer cannot produce the filter's input (the decoder still
    // runs such records).
    bool (*forward)(std::vector<uint8_t>& block, uint64_t file_pos, const LzFilter& parameters);
};

// In the order the switch's help lists them.
extern const PackerFilter kPackerFilters[kStandardFilterCount];

// The row of a type or of a switch word; null when there is none.
const PackerFilter* find_packer_filter(uint32_t type);
const PackerFilter* find_packer_filter_word(const std::string& word);

}  // namespace mv
