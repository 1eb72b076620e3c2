// Encoder against decoder: arbitrary data coded as raw model symbols by our
// encoder must decode to the same symbols through PpmModel, for every order
// and with a 1 MiB heap (so restarts happen on larger inputs).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/ppm_encoder.h"
#include "unpack/ppm_model.h"

namespace {

class VectorInput : public mv::PpmInput {
public:
    explicit VectorInput(const std::vector<uint8_t>& data) : data_(data) {}
    uint8_t next_byte() override { return pos_ < data_.size() ? data_[pos_++] : 0; }

private:
    const std::vector<uint8_t>& data_;
    size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const unsigned kOrders[] = {2, 3, 4, 5, 6, 8, 10, 12, 16, 19, 25, 40, 64};
    const unsigned order = kOrders[data[0] % (sizeof kOrders / sizeof *kOrders)];
    ++data;
    --size;

    mv::PpmEncoder encoder;
    std::vector<uint8_t> block;
    if (!encoder.start_block(block, {true, order, 1, -1})) __builtin_trap();
    for (size_t i = 0; i < size; ++i) encoder.encode_symbol(data[i]);
    if (!encoder.finish_block()) __builtin_trap();

    mv::PpmModel model;
    VectorInput input(block);
    int32_t escape = 2;
    if (model.start_block(input, escape) != mv::DecodeResult::Done) __builtin_trap();
    for (size_t i = 0; i < size; ++i)
        if (model.decode_symbol() != data[i]) __builtin_trap();
    return 0;
}
