// Cheap estimates of what a Huffman code over some symbol counts costs, for
// the encoder's trials (where a block ends, what a symbol will cost) that
// would otherwise build a code for each question. Sizes are the counts'
// entropy, in fixed point with 16 fractional bits, computed with integers
// only so that every machine makes the same choices from them.
#pragma once
#include <cstdint>

namespace mv {

// log2(x) * 65536 for x >= 1 (0 for x = 0), within 1/4096 of a bit.
uint32_t log2_q16(uint32_t x);

// Bits (times 65536) to code the counts with an ideal code: the sum over the
// used symbols of count * log2(total / count).
uint64_t entropy_bits_q16(const uint32_t* counts, uint32_t n);

// Rough size in bits of sending code lengths for n symbols of which the
// counts mark some used: a few bits per used symbol, a run code per stretch
// of unused ones.
uint32_t table_bits_estimate(const uint32_t* counts, uint32_t n);

// Code lengths in 1/16 bit, log2(total / count) for each symbol, limited to
// max_bits: the prices a parser weighs choices with. Every count must be
// non-zero.
void entropy_prices(const uint32_t* counts, uint32_t n, uint32_t max_bits, int32_t* prices);

}  // namespace mv
