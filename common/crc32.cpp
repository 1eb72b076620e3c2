// CRC-32: the byte table, slicing by eight, and the run-time choice between
// slicing and the carry-less multiplication form (platform/crc32_clmul.cpp).
// Slicing by eight takes eight bytes per step instead of one, about 4-5x the
// speed of the byte table with the same result; it is what processors without
// carry-less multiplication (and the module on them) get.
#include "common/crc32.h"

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

// Which form crc32_update takes; probed on first use. The processor does not
// change, so the probe result is process-wide.
enum class CrcPath : uint8_t { unprobed, slicing, clmul };
CrcPath g_path = CrcPath::unprobed;
bool g_force_portable = false;

CrcPath choose_path() {
    g_path = (!g_force_portable && crc32_clmul_supported()) ? CrcPath::clmul : CrcPath::slicing;
    return g_path;
}

}  // namespace

const uint32_t* crc32_table() { return tables().t[0]; }

uint32_t crc32_update_bytewise(uint32_t crc, const void* data, size_t size) {
    const uint32_t* t = tables().t[0];
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) crc = t[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32_t crc32_update_slicing(uint32_t crc, const void* data, size_t size) {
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

uint32_t crc32_update(uint32_t crc, const void* data, size_t size) {
    CrcPath path = g_path;
    if (path == CrcPath::unprobed) path = choose_path();
    return path == CrcPath::clmul ? crc32_update_clmul(crc, data, size) : crc32_update_slicing(crc, data, size);
}

void force_portable_crc32(bool portable) {
    g_force_portable = portable;
    choose_path();
}

bool crc32_uses_clmul() {
    CrcPath path = g_path;
    if (path == CrcPath::unprobed) path = choose_path();
    return path == CrcPath::clmul;
}

}  // namespace mv
