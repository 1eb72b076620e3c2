// The LZ decoder's text model: reads a text block's header, keeps the model
// and its heap across blocks and solid entries, and decodes one byte symbol
// at a time with the format's carryless range decoder.
//
// A model error (damaged data) drops the model: the decoder may stop
// part-way through an update, so keeping those statistics for a later block
// could corrupt them. A later block that keeps the model then fails exactly
// as it does before any model exists; the heap itself stays for reuse.
#pragma once
#include <cstdint>

#include "unpack/decode_result.h"
#include "unpack/ppm_context_model.h"
#include "unpack/ppm_input.h"
#include "unpack/ppm_range_decoder.h"

namespace mv {

// Block header flags (the first byte of a text block).
constexpr uint8_t kPpmFlagNewModel = 0x20;    // memory byte follows; model restarts
constexpr uint8_t kPpmFlagEscapeChar = 0x40;  // escape symbol follows
constexpr uint8_t kPpmOrderMask = 0x1F;

// Maximum order coded in a flags byte: 1..16 directly, then 19, 22, ... 64.
inline unsigned ppm_order_from_flags(uint8_t flags) {
    unsigned n = (flags & kPpmOrderMask) + 1u;
    return n > 16 ? 16 + 3 * (n - 16) : n;
}

class PpmModel {
public:
    PpmModel();
    ~PpmModel();
    PpmModel(const PpmModel&) = delete;
    PpmModel& operator=(const PpmModel&) = delete;

    // Reads a block header from `input` and starts the range decoder. A header
    // with new parameters restarts the model (making the heap when its size
    // changes); one without keeps it, and fails when there is none. Order 1
    // frees the heap and fails. Stores a transmitted escape symbol. Done when
    // the block can be decoded; BadData for a header that cannot start one;
    // OutOfMemory when the heap could not be had.
    DecodeResult start_block(PpmInput& input, int32_t& escape_char);
    // The next symbol 0..255, or -1 for damaged data (the model is dropped).
    int decode_symbol();
    // Drops the model: a later keep-model header fails.
    void reset();

    // True when the last start_block failed because the heap could not be
    // allocated (the caller reports lack of memory rather than damage).
    bool out_of_memory() const { return out_of_memory_; }

private:
    PpmContextModel model_;
    PpmRangeDecoder coder_;
    bool ready_ = false;
    bool out_of_memory_ = false;
};

}  // namespace mv
