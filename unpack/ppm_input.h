// Byte source of the PPM range decoder: the LZ decoder's input buffer, which
// it refills when the position nears the end.
#pragma once
#include <cstdint>

namespace mv {

class PpmInput {
public:
    virtual ~PpmInput() = default;
    // The next packed byte (refilling first when needed). Past the end of the
    // input it keeps returning whatever the buffer holds; never fails.
    virtual uint8_t next_byte() = 0;
};

}  // namespace mv
