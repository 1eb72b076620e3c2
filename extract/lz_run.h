// The packed-data decoder of one extraction run (or of one sub-block),
// behind a small interface so the driver does not depend on its internals.
#pragma once
#include <cstdint>

#include "common/allocation_hook.h"

namespace mv {

class UnpackChannel;
class LzDecoder;

class LzRun {
public:
    explicit LzRun(UnpackChannel& channel);
    ~LzRun();
    // Decodes one entry of unpack_version (29 or 36) with the given size.
    // False when memory for the decoder, its window, its buffers, the text
    // model or the filters could not be had: "Not enough memory" is reported
    // and the run stopped. Damaged or short data is left to the entry's CRC.
    bool decode(int64_t unpacked_size, int unpack_version, bool solid);

private:
    Held<LzDecoder> decoder_;
};

// A temporary decoder for one stream (sub-blocks).
bool run_lz_decoder(UnpackChannel& channel, int64_t unpacked_size, int unpack_version, bool solid);

}  // namespace mv
