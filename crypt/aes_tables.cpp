// AES tables from first principles: powers and logarithms of the generator 3
// give multiplicative inverses, the S-box is the affine transform of the
// inverse, and the round tables fold (Inv)SubBytes and (Inv)MixColumns into one
// 32-bit lookup per byte. Built once per process; the program carries no
// table bytes.
#include "crypt/aes_tables.h"
#include "common/byte_order.h"

#include "crypt/zero_storage.h"

namespace mv {
namespace {

// Must start zeroed: a zero in sbox[0] is the mark that the tables are not built yet.
MV_ZERO_STORAGE AesTables g_tables;  // process-wide, built once

// A rotation by 0 is handled apart because shifting a 32-bit word by 32 is undefined; the table
// loop does call it with 0.
inline uint32_t rotl32(uint32_t x, int n) { return n == 0 ? x : (x << n) | (x >> (32 - n)); }
inline uint8_t rotl8(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }
// Multiplies by 2 in the field: 0x57 gives 0xAE, while 0x80 overflows to 0x100 and is reduced to
// 0x1B.
inline uint8_t xtime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

inline uint32_t column(uint8_t r0, uint8_t r1, uint8_t r2, uint8_t r3) {
    return uint32_t(r0) | (uint32_t(r1) << 8) | (uint32_t(r2) << 16) | (uint32_t(r3) << 24);
}

}  // namespace

AesTables& aes_table_storage() { return g_tables; }

void build_aes_tables() {
    AesTables& t = g_tables;
    uint8_t power[256];
    uint8_t log[256] = {};
    uint8_t x = 1;
    // Runs through the 255 nonzero field elements (1, 3, 5, 15 and so on) and stops before the
    // cycle returns to 1, so log[1] stays 0. Zero has no logarithm, which is why mul tests for it
    // first.
    for (int i = 0; i < 255; ++i) {
        power[i] = x;
        log[x] = static_cast<uint8_t>(i);
        x = static_cast<uint8_t>(x ^ xtime(x));  // x * 3
    }
    power[255] = 1;
    auto mul = [&](uint8_t a, uint8_t b) -> uint8_t {
        if (a == 0 || b == 0) return 0;
        // Multiplication adds logarithms modulo 255: 3 and 5 have logarithms 1 and 2, and power[3]
        // is 15.
        return power[(log[a] + log[b]) % 255];
    };

    for (int v = 0; v < 256; ++v) {
        // The modulo matters for v = 1, whose exponent 255 must become 0. For v = 1 the inverse is
        // 1, the rotations combine to 0x1F, and XOR with 0x63 gives 0x7C. Zero counts as its own
        // inverse and gives 0x63.
        const uint8_t inv = v == 0 ? 0 : power[(255 - log[v]) % 255];
        const uint8_t s = static_cast<uint8_t>(inv ^ rotl8(inv, 1) ^ rotl8(inv, 2) ^ rotl8(inv, 3) ^ rotl8(inv, 4) ^ 0x63);
        t.sbox[v] = s;
        t.inv_sbox[s] = static_cast<uint8_t>(v);
    }

    uint8_t r = 1;
    for (int i = 0; i < 30; ++i) {
        t.rcon[i] = r;
        r = xtime(r);
    }

    // A separate loop, since inv_sbox is filled in S-box order and is complete only after the one
    // above.
    for (int v = 0; v < 256; ++v) {
        const uint8_t s = t.sbox[v];
        const uint8_t is = t.inv_sbox[v];
        const uint8_t b = static_cast<uint8_t>(v);
        const uint32_t fwd = column(mul(s, 2), s, s, mul(s, 3));
        const uint32_t inv = column(mul(is, 14), mul(is, 9), mul(is, 13), mul(is, 11));
        const uint32_t mix = column(mul(b, 14), mul(b, 9), mul(b, 13), mul(b, 11));
        // The MixColumns matrices are circulant, so the table for row k is the row 0 table with
        // each word rotated by k bytes.
        for (int k = 0; k < 4; ++k) {
            t.forward[k][v] = rotl32(fwd, 8 * k);
            t.inverse[k][v] = rotl32(inv, 8 * k);
            t.inv_mix[k][v] = rotl32(mix, 8 * k);
        }
    }
}

const AesTables& aes_tables() {
    if (g_tables.sbox[0] == 0) build_aes_tables();
    return g_tables;
}

void aes_expand_key(const uint8_t key[16], uint32_t w[kAesRoundKeyWords]) {
    const AesTables& t = aes_tables();
    for (int i = 0; i < 4; ++i) w[i] = load_le32(key + 4 * i);
    for (int i = 4; i < kAesRoundKeyWords; ++i) {
        uint32_t v = w[i - 1];
        // Every fourth word starts a new round key and gets the rotation, the S-box and a round
        // constant: i = 4 uses rcon[0], i = 40 uses rcon[9].
        if (i % 4 == 0) {
            v = (v >> 8) | (v << 24);  // RotWord with row 0 in the low byte
            v = column(t.sbox[v & 0xFF], t.sbox[(v >> 8) & 0xFF], t.sbox[(v >> 16) & 0xFF], t.sbox[v >> 24]);
            v ^= t.rcon[i / 4 - 1];
        }
        w[i] = w[i - 4] ^ v;
    }
}

void aes_convert_for_decryption(const uint32_t in[kAesRoundKeyWords], uint32_t out[kAesRoundKeyWords]) {
    const AesTables& t = aes_tables();
    for (int i = 0; i < kAesRoundKeyWords; ++i) {
        const uint32_t v = in[i];
        // Words 4 to 39 are converted. Each output word depends only on the input word at the same
        // index, which is what makes in-place use work.
        if (i < 4 || i >= 40) {
            out[i] = v;
        } else {
            out[i] = t.inv_mix[0][v & 0xFF] ^ t.inv_mix[1][(v >> 8) & 0xFF] ^ t.inv_mix[2][(v >> 16) & 0xFF] ^
                     t.inv_mix[3][v >> 24];
        }
    }
}

}  // namespace mv
