/*
 * Binds each standard filter type to the packer functions that serve it, in one constant table
 * with two linear searches over it, by type and by switch word. Both return a pointer into the
 * table itself, so a found row stays valid for the whole run and must not be freed.
 */
#include "pack/filter_table.h"

#include "pack/filter_forward.h"

namespace mv {

// The fields are positional: a field added to PackerFilter needs a value at the same place in each
// row. A row left out would still compile, as a zero-filled one.
const PackerFilter kPackerFilters[kStandardFilterCount] = {
    {kFilterE8, "e8", "e8", FilterSwitchArguments::none, nullptr, FilterBlockUnit::sixteen, write_e8_program,
     x86_registers, forward_e8_block},
    {kFilterE8E9, "e8e9", "e8e9", FilterSwitchArguments::none, nullptr, FilterBlockUnit::sixteen, write_e8e9_program,
     x86_registers, forward_e8e9_block},
    {kFilterDelta, "delta", "delta:N", FilterSwitchArguments::channels, "delta needs 1 to 32 channels (delta:N)",
     FilterBlockUnit::channels, write_delta_program, delta_registers, forward_delta_block},
    {kFilterRgb, "rgb", "rgb:WIDTH:GREEN", FilterSwitchArguments::row_and_green,
     "rgb needs a row width in bytes (a multiple of 3, 6 to 32766) and a green position 0..2", FilterBlockUnit::row,
     write_rgb_program, rgb_registers, forward_rgb_block},
    {kFilterAudio, "audio", "audio:CHANNELS", FilterSwitchArguments::channels,
     "audio needs 1 to 32 channels (audio:CHANNELS)", FilterBlockUnit::channels, write_audio_program,
     audio_registers, forward_audio_block},
    {kFilterItanium, nullptr, nullptr, FilterSwitchArguments::none, nullptr, FilterBlockUnit::sixteen,
     write_itanium_program, nullptr, nullptr},
    {kFilterCase, nullptr, nullptr, FilterSwitchArguments::none, nullptr, FilterBlockUnit::sixteen,
     write_case_program, case_registers, nullptr},
};

const PackerFilter* find_packer_filter(uint32_t type) {
    for (const PackerFilter& f : kPackerFilters)
        if (f.type == type) return &f;
    return nullptr;
}

// Null words are tested first because comparing a std::string with a null pointer is undefined.
// The match is exact: "delta" finds its row, "delta:4" does not.
const PackerFilter* find_packer_filter_word(const std::string& word) {
    for (const PackerFilter& f : kPackerFilters)
        if (f.word != nullptr && word == f.word) return &f;
    return nullptr;
}

}  // namespace mv
