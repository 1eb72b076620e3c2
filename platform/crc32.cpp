// CRC-32 with eight tables ("slicing by 8"): eight bytes per step instead of
// one, about 4-5x the speed of the byte table on the same hardware, same result.
#include "platform/crc32.h"

#include <cstring>

namespace mv {
namespace {

struct CrcTables {
    uint32_t t[8][256];
    bool built = false;
};

CrcTables g_tables;  // process-wide, built once

void build_tables() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        g_tables.t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = g_tables.t[0][i];
        for (int k = 1; k < 8; ++k) {
            c = g_tables.t[0][c & 0xFF] ^ (c >> 8);
            g_tables.t[k][i] = c;
        }
    }
    g_tables.built = true;
}

inline const CrcTables& tables() {
    if (!g_tables.built) build_tables();
    return g_tables;
}

}  // namespace

const uint32_t* crc32_table() { return tables().t[0]; }

uint32_t crc32_update_bytewise(uint32_t crc, const void* data, size_t size) {
    const uint32_t* t = tables().t[0];
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) crc = t[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32_t crc32_update(uint32_t crc, const void* data, size_t size) {
    const CrcTables& tb = tables();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size >= 8) {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        // Little-endian loads: both targets (x86 Linux, i686 Windows) are LE.
        lo ^= crc;
        crc = tb.t[7][lo & 0xFF] ^ tb.t[6][(lo >> 8) & 0xFF] ^ tb.t[5][(lo >> 16) & 0xFF] ^
              tb.t[4][lo >> 24] ^ tb.t[3][hi & 0xFF] ^ tb.t[2][(hi >> 8) & 0xFF] ^
              tb.t[1][(hi >> 16) & 0xFF] ^ tb.t[0][hi >> 24];
        p += 8;
        size -= 8;
    }
    while (size--) crc = tb.t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

}  // namespace mv
