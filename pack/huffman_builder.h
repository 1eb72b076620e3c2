// Canonical Huffman codes for the encoder: code lengths from symbol counts,
// limited to a maximum length, and the codes the decoder's canonical rule
// assigns to those lengths (shorter codes first, equal lengths in symbol order).
#pragma once
#include <cstdint>

namespace mv {

// Lengths (0 = unused) for n symbols (n <= 512) from their counts, none longer
// than max_bits (1..15). One used symbol gets length 1; two or more give a
// complete code.
void build_code_lengths(const uint32_t* counts, uint32_t n, uint32_t max_bits, uint8_t* lengths);

// Codes for the lengths, each right-aligned, to be written highest bit first.
void build_canonical_codes(const uint8_t* lengths, uint32_t n, uint16_t* codes);

// Sum of counts times lengths: the coded size in bits without extra bits.
uint64_t coded_size_bits(const uint32_t* counts, const uint8_t* lengths, uint32_t n);

}  // namespace mv
