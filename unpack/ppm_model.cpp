// Block start and symbol decoding of the LZ decoder's text model.
#include "unpack/ppm_model.h"

#include "unpack/ppm_symbol_decoder.h"

namespace mv {

PpmModel::PpmModel() = default;
PpmModel::~PpmModel() = default;

DecodeResult PpmModel::start_block(PpmInput& input, int32_t& escape_char) {
    out_of_memory_ = false;
    const uint8_t flags = input.next_byte();
    const bool new_model = (flags & kPpmFlagNewModel) != 0;
    uint32_t memory_mib = 0;
    if (new_model)
        memory_mib = input.next_byte() + 1u;
    else if (!ready_)
        return DecodeResult::BadData;
    // Read after the memory byte and before the coder starts, since all three draw on the same
    // input; without the flag the caller's escape_char keeps its value.
    if (flags & kPpmFlagEscapeChar) escape_char = input.next_byte();
    coder_.start(input);
    if (new_model) {
        // Cleared first, so both failure returns below leave no model for a later keep-model
        // header.
        ready_ = false;
        const unsigned order = ppm_order_from_flags(flags);
        if (order == 1) {
            model_.free_heap();
            return DecodeResult::BadData;
        }
        // A memory byte of 0 gives 1 MiB and 255 gives 256 MiB, so the shift fits 32 bits.
        if (!model_.start(memory_mib << 20, order)) {
            out_of_memory_ = true;
            return DecodeResult::OutOfMemory;
        }
        ready_ = true;
    }
    return ready_ ? DecodeResult::Done : DecodeResult::BadData;
}

int PpmModel::decode_symbol() {
    if (!ready_) return -1;
    const int symbol = ppm_decode_symbol(model_, coder_);
    // Later calls return -1 until a new-model header succeeds.
    if (symbol < 0) ready_ = false;
    return symbol;
}

void PpmModel::reset() { ready_ = false; }

}  // namespace mv
