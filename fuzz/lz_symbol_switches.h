// The encoder's symbol switches taken from one input byte, shared by the LZ
// round-trip targets so that every bit pattern reaches each symbol kind.
#pragma once
#include <cstdint>

#include "pack/lz_encoder.h"

inline void set_symbol_switches(mv::LzEncoderOptions& o, uint8_t f) {
    o.use_last_match = f & 1;
    o.use_repeats = f & 2;
    o.use_short_matches = f & 4;
    o.use_low_repeats = f & 8;
    o.force_last_match = f & 16;
    o.force_repeats = f & 32;
    o.force_short_matches = f & 64;
}
