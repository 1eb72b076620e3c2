// SHA-1: context handling, padding and the portable compression. The message
// schedule runs in a 16-word ring (W[t] in slot t mod 16), so after the 80
// rounds the ring holds W[64..79]; with protect_input clear that ring is what a
// block compressed straight from the caller's data is left holding.
// The SHA-extension compression (sha1_shani.cpp) is picked at run time and
// gives the same chaining words; it never writes its input, so the overwrite
// is then done by sha1_schedule_tail.
#include "crypt/sha1.h"
#include "common/byte_order.h"

#include <cstring>

#include "common/cpu_features.h"
#include "crypt/secure_wipe.h"

namespace mv {
namespace {

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Compresses whole blocks that are only read.
inline void compress_readonly(uint32_t state[5], const uint8_t* blocks, size_t count) {
    if (count == 0) return;
#if defined(__i386__) || defined(__x86_64__)
    if (crypto_features().sha) {
        sha1_compress_shani(state, blocks, count);
        return;
    }
#endif
    for (size_t i = 0; i < count; ++i) sha1_compress_portable(state, blocks + 64 * i, nullptr);
}

// Compresses one block of the caller's data where it lies and leaves it
// holding W[64..79].
inline void compress_overwriting(uint32_t state[5], uint8_t* block) {
#if defined(__i386__) || defined(__x86_64__)
    if (crypto_features().sha) {
        sha1_compress_shani(state, block, 1);
        sha1_schedule_tail(block, block);
        return;
    }
#endif
    sha1_compress_portable(state, block, block);
}

}  // namespace

void sha1_compress_portable(uint32_t state[5], const uint8_t* block, uint8_t* schedule_out) {
    uint32_t w[16];
    for (int t = 0; t < 16; ++t) w[t] = load_be32(block + 4 * t);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

// Fully unrolled rounds with the five working words renamed from round to
// round instead of moved. W(t) computes schedule word t in its ring slot.
#define MV_SHA1_W(t) \
    (w[(t) & 15] = rotl(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))
#define MV_SHA1_F1(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MV_SHA1_F2(x, y, z) ((x) ^ (y) ^ (z))
#define MV_SHA1_F3(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))
#define MV_SHA1_R(v, wv, x, y, z, f, k, wt)          \
    do {                                             \
        z += rotl(v, 5) + f(wv, x, y) + (k) + (wt);  \
        wv = rotl(wv, 30);                           \
    } while (0)
// Five rounds; after them the words are back in their starting roles.
#define MV_SHA1_R5(t, f, k, W)                    \
    MV_SHA1_R(a, b, c, d, e, f, k, W((t) + 0));   \
    MV_SHA1_R(e, a, b, c, d, f, k, W((t) + 1));   \
    MV_SHA1_R(d, e, a, b, c, f, k, W((t) + 2));   \
    MV_SHA1_R(c, d, e, a, b, f, k, W((t) + 3));   \
    MV_SHA1_R(b, c, d, e, a, f, k, W((t) + 4))
#define MV_SHA1_W0(t) w[t]

    MV_SHA1_R5(0, MV_SHA1_F1, 0x5A827999u, MV_SHA1_W0);
    MV_SHA1_R5(5, MV_SHA1_F1, 0x5A827999u, MV_SHA1_W0);
    MV_SHA1_R5(10, MV_SHA1_F1, 0x5A827999u, MV_SHA1_W0);
    MV_SHA1_R(a, b, c, d, e, MV_SHA1_F1, 0x5A827999u, w[15]);
    MV_SHA1_R(e, a, b, c, d, MV_SHA1_F1, 0x5A827999u, MV_SHA1_W(16));
    MV_SHA1_R(d, e, a, b, c, MV_SHA1_F1, 0x5A827999u, MV_SHA1_W(17));
    MV_SHA1_R(c, d, e, a, b, MV_SHA1_F1, 0x5A827999u, MV_SHA1_W(18));
    MV_SHA1_R(b, c, d, e, a, MV_SHA1_F1, 0x5A827999u, MV_SHA1_W(19));
    MV_SHA1_R5(20, MV_SHA1_F2, 0x6ED9EBA1u, MV_SHA1_W);
    MV_SHA1_R5(25, MV_SHA1_F2, 0x6ED9EBA1u, MV_SHA1_W);
    MV_SHA1_R5(30, MV_SHA1_F2, 0x6ED9EBA1u, MV_SHA1_W);
    MV_SHA1_R5(35, MV_SHA1_F2, 0x6ED9EBA1u, MV_SHA1_W);
    MV_SHA1_R5(40, MV_SHA1_F3, 0x8F1BBCDCu, MV_SHA1_W);
    MV_SHA1_R5(45, MV_SHA1_F3, 0x8F1BBCDCu, MV_SHA1_W);
    MV_SHA1_R5(50, MV_SHA1_F3, 0x8F1BBCDCu, MV_SHA1_W);
    MV_SHA1_R5(55, MV_SHA1_F3, 0x8F1BBCDCu, MV_SHA1_W);
    MV_SHA1_R5(60, MV_SHA1_F2, 0xCA62C1D6u, MV_SHA1_W);
    MV_SHA1_R5(65, MV_SHA1_F2, 0xCA62C1D6u, MV_SHA1_W);
    MV_SHA1_R5(70, MV_SHA1_F2, 0xCA62C1D6u, MV_SHA1_W);
    MV_SHA1_R5(75, MV_SHA1_F2, 0xCA62C1D6u, MV_SHA1_W);
#undef MV_SHA1_W0
#undef MV_SHA1_R5
#undef MV_SHA1_R
#undef MV_SHA1_F3
#undef MV_SHA1_F2
#undef MV_SHA1_F1
#undef MV_SHA1_W

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    if (schedule_out != nullptr) {
        for (int t = 0; t < 16; ++t) store_le32(schedule_out + 4 * t, w[t]);
    }
}

void sha1_schedule_tail(const uint8_t* block, uint8_t* out) {
    uint32_t w[16];
    for (int t = 0; t < 16; ++t) w[t] = load_be32(block + 4 * t);
    for (int t = 16; t < 80; ++t) {
        w[t & 15] = rotl(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
    }
    for (int t = 0; t < 16; ++t) store_le32(out + 4 * t, w[t]);
}

void sha1_compress_blocks(uint32_t state[5], const uint8_t* blocks, size_t count) {
    compress_readonly(state, blocks, count);
}

void sha1_init(Sha1& ctx) {
    ctx.h[0] = 0x67452301u;
    ctx.h[1] = 0xEFCDAB89u;
    ctx.h[2] = 0x98BADCFEu;
    ctx.h[3] = 0x10325476u;
    ctx.h[4] = 0xC3D2E1F0u;
    ctx.count = 0;
}

void sha1_update(Sha1& ctx, uint8_t* data, size_t length, bool protect_input) {
    if (length == 0) return;
    size_t j = static_cast<size_t>((ctx.count >> 3) & 63);
    ctx.count += static_cast<uint64_t>(length) << 3;
    size_t i = 0;
    if (j + length > 63) {
        i = 64 - j;
        std::memcpy(ctx.buffer + j, data, i);
        compress_readonly(ctx.h, ctx.buffer, 1);  // own buffer: scratch either way
        if (protect_input) {
            // Compressing a private copy leaves the caller's bytes as they are,
            // exactly like reading them in place.
            const size_t blocks = (length - i) / 64;
            compress_readonly(ctx.h, data + i, blocks);
            i += blocks * 64;
        } else {
            for (; i + 63 < length; i += 64) compress_overwriting(ctx.h, data + i);
        }
        j = 0;
    }
    std::memcpy(ctx.buffer + j, data + i, length - i);
}

void sha1_final(Sha1& ctx, Sha1Digest& out, bool protect_input) {
    uint8_t count_bytes[8];
    for (int k = 0; k < 8; ++k) count_bytes[k] = uint8_t(ctx.count >> (56 - 8 * k));
    uint8_t pad = 0x80;
    sha1_update(ctx, &pad, 1, protect_input);
    while ((ctx.count & 0x1F8) != 0x1C0) {
        pad = 0;
        sha1_update(ctx, &pad, 1, protect_input);
    }
    sha1_update(ctx, count_bytes, 8, protect_input);
    for (int k = 0; k < 5; ++k) out.h[k] = ctx.h[k];
    secure_wipe(&ctx, sizeof ctx);
}

}  // namespace mv
