// Text model of the PPM blocks. Placeholder until the model itself arrives:
// every block start fails, so a stream that switches to a PPM block ends
// its entry's decoding there (the entry then fails its checksum).
#pragma once
#include <cstdint>

#include "unpack/ppm_input.h"

namespace mv {

class PpmModel {
public:
    PpmModel();
    ~PpmModel();
    PpmModel(const PpmModel&) = delete;
    PpmModel& operator=(const PpmModel&) = delete;

    // Reads a block header from input; may set escape_char. False when the
    // block cannot be decoded.
    bool start_block(PpmInput& input, int32_t& escape_char);
    // The next symbol 0..255, or -1 for damaged data.
    int decode_symbol();
    // Drops the model (e.g. after a model error).
    void reset();
};

}  // namespace mv
