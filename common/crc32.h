// CRC-32 of the archive format: the reflected IEEE 802.3 polynomial 0xEDB88320.
// The update applies no initial or final complement: callers seed with
// 0xFFFFFFFF and complement the result themselves. Block headers are checked
// with the low 16 bits of the complemented value.
//
// Three forms give the same value for every input: the byte table (the
// reference), slicing over eight tables (portable) and carry-less
// multiplication (x86 with PCLMULQDQ and SSE4.1, chosen at run time).
#pragma once
#include <cstddef>
#include <cstdint>

namespace mv {

// The byte-at-a-time table (built at run time on first use).
const uint32_t* crc32_table();

// Running update through the fastest form this processor supports.
uint32_t crc32_update(uint32_t crc, const void* data, size_t size);

// Reference form: one table lookup per byte. Kept for tests and benchmarks.
uint32_t crc32_update_bytewise(uint32_t crc, const void* data, size_t size);

// Portable fast form: eight bytes per step through eight tables.
uint32_t crc32_update_slicing(uint32_t crc, const void* data, size_t size);

// True when the processor has carry-less multiplication (and SSE4.1), so
// crc32_update_clmul may be called.
bool crc32_clmul_supported();

// Carry-less multiplication form (folding 64 bytes per step). Only call it
// when crc32_clmul_supported(); short inputs go to the slicing form.
uint32_t crc32_update_clmul(uint32_t crc, const void* data, size_t size);

// Test and benchmark switch: true makes crc32_update use the slicing form
// even where the processor could multiply. Process-wide; the module itself
// never sets it.
void force_portable_crc32(bool portable);

// True when crc32_update currently takes the carry-less multiplication form.
bool crc32_uses_clmul();

// Complemented CRC of one buffer: what archive records store.
inline uint32_t crc32_of(const void* data, size_t size) {
    return ~crc32_update(0xFFFFFFFFu, data, size);
}

}  // namespace mv
