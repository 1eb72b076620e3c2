// CRC-32 of the archive format: the reflected IEEE 802.3 polynomial 0xEDB88320.
// The update applies no initial or final complement: callers seed with
// 0xFFFFFFFF and complement the result themselves. Block headers are checked
// with the low 16 bits of the complemented value.
#pragma once
#include <cstddef>
#include <cstdint>

namespace mv {

// The byte-at-a-time table (built at run time on first use).
const uint32_t* crc32_table();

// Running update; fast path (slicing over several tables) with results
// identical to the byte-table form.
uint32_t crc32_update(uint32_t crc, const void* data, size_t size);

// Reference form: one table lookup per byte. Kept for tests and benchmarks.
uint32_t crc32_update_bytewise(uint32_t crc, const void* data, size_t size);

// Complemented CRC of one buffer: what archive records store.
inline uint32_t crc32_of(const void* data, size_t size) {
    return ~crc32_update(0xFFFFFFFFu, data, size);
}

}  // namespace mv
