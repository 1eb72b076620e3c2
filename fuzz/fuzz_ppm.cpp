// Text blocks from arbitrary bytes: a solid run of up to 16 block headers
// with their symbols, as the LZ decoder would read them, including
// keep-model headers after failed blocks. Must never crash, read outside the
// heap or hang. Memory bytes are cut to 1..2 MiB so a run stays fast.
//
// Inputs with bit 0 of the first byte set are a recipe instead: data that
// our encoder codes into three solid blocks (new model, escape change, keep
// model), then byte edits on the result. Random bytes rarely get a model far;
// damaged real blocks reach deep, full heaps before they fail.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/ppm_encoder.h"
#include "unpack/ppm_model.h"

namespace {

class FuzzInput : public mv::PpmInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t next_byte() override {
        uint8_t b = pos_ < size_ ? data_[pos_] : 0;
        ++pos_;
        if (header_pos_ == 0)
            flags_ = b;
        else if (header_pos_ == 1 && (flags_ & mv::kPpmFlagNewModel))
            b &= 1;
        ++header_pos_;
        return b;
    }
    void begin_header() { header_pos_ = 0; }
    bool exhausted() const { return pos_ >= size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    unsigned header_pos_ = 99;
    uint8_t flags_ = 0;
};

std::vector<uint8_t> damaged_blocks(const uint8_t* data, size_t size) {
    static const unsigned kOrders[] = {2, 3, 4, 6, 8, 12, 16, 22, 64};
    const unsigned order = kOrders[(data[0] >> 1) % (sizeof kOrders / sizeof *kOrders)];
    ++data;
    --size;
    const size_t payload = size - size / 4;
    const size_t part = payload / 3;
    std::vector<uint8_t> out;
    mv::PpmEncoder encoder;
    const mv::PpmBlockOptions options[3] = {{true, order, 1, -1}, {false, 0, 0, 0xA5}, {false, 0, 0, -1}};
    for (int b = 0; b < 3; ++b) {
        encoder.start_block(out, options[b]);
        const size_t begin = part * static_cast<size_t>(b);
        const size_t end = b == 2 ? payload : begin + part;
        encoder.encode_bytes(data + begin, end - begin);
        encoder.encode_escape(b == 2 ? mv::kPpmEscapeEndOfEntry : mv::kPpmEscapeNextBlock);
        encoder.finish_block();
    }
    for (size_t i = payload; i + 3 <= size && !out.empty(); i += 3) {
        const size_t pos = (static_cast<size_t>(data[i]) << 8 | data[i + 1]) * 7 % out.size();
        out[pos] ^= data[i + 2];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> recipe;
    if (size > 0 && (data[0] & 1)) {
        recipe = damaged_blocks(data, size);
        data = recipe.data();
        size = recipe.size();
    }
    FuzzInput input(data, size);
    mv::PpmModel model;
    int32_t escape = 2;
    for (int block = 0; block < 16 && !input.exhausted(); ++block) {
        input.begin_header();
        const mv::DecodeResult started = model.start_block(input, escape);
        // Heaps are cut to 2 MiB: a start fails only on the header's data.
        if (started == mv::DecodeResult::OutOfMemory || started == mv::DecodeResult::InputEnded) __builtin_trap();
        if (started != mv::DecodeResult::Done) continue;
        for (int i = 0; i < 100000; ++i) {
            const int c = model.decode_symbol();
            if (c < 0) break;
            if (c != escape) continue;
            const int code = model.decode_symbol();
            if (code == 0 || code == 2 || code < 0) break;  // next block, end of entry, error
        }
    }
    return 0;
}
