// Which filter the packer puts on an entry and how the entry is cut into
// filter blocks. A filter is one of the standard transforms with its
// parameters; the blocks stay below the machine's limit for that transform
// (in-place filters below 0x3C000 bytes, filters that write their output
// behind the input below 0x1E000), and are aligned to the transform's unit
// (channels, row width) so each block starts where the data's structure
// starts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "unpack/standard_filters.h"

namespace mv {

struct LzFilter {
    uint32_t type = kFilterNone;  // standard filter type
    uint32_t channels = 0;        // delta, audio
    uint32_t width = 0;           // rgb: row width in bytes
    uint32_t green = 0;           // rgb: position of the first green byte
    // Empty: the genuine standard program of `type`. Otherwise a program
    // doing the same transform (tests use variants the decoder does not
    // recognise, so it interprets them).
    std::vector<uint8_t> program;
};

// A stretch of one entry that the decoder filters: chain[0] runs first on
// the stored bytes, each later filter on the output of the one before.
struct LzFilterBlock {
    uint64_t start = 0;  // offset in the entry
    uint32_t length = 0;
    std::vector<LzFilter> chain;
};

// Longest block the filter (or every filter of a chain) accepts.
uint32_t filter_block_limit(uint32_t type);

// Cuts an entry of `size` bytes into consecutive blocks of filter f, each at
// most max_block bytes (0: the filter's limit). No blocks for kFilterNone.
std::vector<LzFilterBlock> plan_filter_blocks(const LzFilter& f, uint64_t size, uint32_t max_block = 0);

// The packer's filter switch: automatic (E8/E9 on executables and libraries,
// nothing on other files), none, or one filter for every file.
struct FilterSwitch {
    bool automatic = true;
    LzFilter filter;  // when not automatic (type kFilterNone: no filters)
};

// Parses "none", "auto", "e8", "e8e9", "delta:N", "rgb:WIDTH:GREEN",
// "audio:CHANNELS"; on failure false with a message in error.
bool parse_filter_switch(const std::string& text, FilterSwitch& out, std::string& error);

// True for a program image: a name ending in .exe .dll .sys .ocx .cpl .scr
// .so (any case, also .so.N) or data starting with an MZ or ELF header.
bool looks_executable(const std::string& name, const uint8_t* data, uint64_t size);

// The filter of one entry under the switch.
LzFilter choose_filter(const FilterSwitch& s, const std::string& name, const uint8_t* data, uint64_t size);

}  // namespace mv
