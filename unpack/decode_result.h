// What a decoder says when it stops: the stream (or block) ended as its own
// coding says, the input ran out before that, the data broke a rule of the
// coding, or memory for the decoder's state could not be had. Tests and
// fuzzers tell a rejected stream from a short one by it; the extraction
// reports lack of memory from it and leaves the rest to the entry's CRC.
#pragma once
#include <cstdint>

namespace mv {

enum class DecodeResult : uint8_t {
    Done,         // ended where the stream says (or the output is complete)
    InputEnded,   // the packed input ended, or could not be read, first
    BadData,      // damaged: the stream broke a rule and decoding stopped
    OutOfMemory,  // a buffer, the text model's heap or filter memory failed
};

}  // namespace mv
