// Shared pieces of the text-model tests: deterministic corpora (text,
// binary, random), a PpmInput over memory, and a stand-in for the LZ
// decoder's side of the text-block escape language.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "unpack/ppm_input.h"
#include "unpack/ppm_model.h"

namespace mv::test {

// Word-level pseudo text: a skewed vocabulary, sentences, paragraphs.
std::vector<uint8_t> make_text(size_t size, uint32_t seed);
// Machine code and data: the first bytes of this test program, repeated.
std::vector<uint8_t> make_binary(size_t size);
std::vector<uint8_t> make_random(size_t size, uint32_t seed);
// Text, then binary, then random data.
std::vector<uint8_t> make_mixed(size_t text, size_t binary, size_t random);

class MemoryPpmInput : public PpmInput {
public:
    explicit MemoryPpmInput(std::vector<uint8_t> data) : data_(std::move(data)) {}
    uint8_t next_byte() override { return pos_ < data_.size() ? data_[pos_++] : 0; }
    size_t position() const { return pos_; }

private:
    std::vector<uint8_t> data_;
    size_t pos_ = 0;
};

// What the LZ decoder makes of a text block's symbols.
struct PpmBlockResult {
    std::vector<uint8_t> bytes;                  // literals and copies
    std::vector<std::vector<uint8_t>> filters;   // filter records (first byte + body)
    int end = -1;  // escape code that ended the block (0 next block, 2 end of entry), -1 model error
};
// Decodes symbols until an escape ends the block, interpreting escapes the
// way the LZ decoder does. `window` holds earlier output for copies.
PpmBlockResult decode_ppm_block(PpmModel& model, int32_t escape_char, std::vector<uint8_t>& window,
                                size_t max_symbols = SIZE_MAX);

}  // namespace mv::test
