// The seed's SHA-512 gives the secret scalar (low half, clamped) and the
// nonce prefix (high half); the nonce r comes from the prefix and the
// message, so one message always gets one signature and no random source is
// needed while signing.
#include "pack/ed25519_sign.h"

#include "crypt/ed25519_group.h"
#include "crypt/secure_wipe.h"
#include "crypt/sha512.h"

namespace mv::pack {
namespace {

// Assembles little-endian limbs byte by byte, so neither the host's byte order nor the alignment
// of in matters: bytes 01 02 00 00 give 0x201.
void load_limbs(uint32_t* out, const uint8_t* in, int words) {
    for (int i = 0; i < words; ++i)
        out[i] = static_cast<uint32_t>(in[4 * i]) | static_cast<uint32_t>(in[4 * i + 1]) << 8 |
                 static_cast<uint32_t>(in[4 * i + 2]) << 16 | static_cast<uint32_t>(in[4 * i + 3]) << 24;
}

// out = (a * b + c) mod L.
void multiply_add_scalar(uint8_t out[32], const uint8_t a[32], const uint8_t b[32], const uint8_t c[32]) {
    uint32_t x[8], y[8], z[8];
    load_limbs(x, a, 8);
    load_limbs(y, b, 8);
    load_limbs(z, c, 8);
    // a*b + c < 2^512 + 2^256, so 17 limbs hold it.
    uint32_t sum[17] = {};
    for (int i = 0; i < 8; ++i) {
        uint64_t carry = 0;
        for (int j = 0; j < 8; ++j) {
            // Cannot overflow: at worst (2^32-1)^2 + 2*(2^32-1) = 2^64-1.
            const uint64_t t = static_cast<uint64_t>(x[i]) * y[j] + sum[i + j] + carry;
            sum[i + j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        // Plain assignment is enough, since earlier rows reached only sum[i + 7].
        sum[i + 8] = static_cast<uint32_t>(carry);
    }
    uint64_t carry = 0;
    for (int i = 0; i < 17; ++i) {
        // Adds c into the low eight limbs; the remaining rounds only carry upwards.
        const uint64_t t = static_cast<uint64_t>(sum[i]) + (i < 8 ? z[i] : 0) + carry;
        sum[i] = static_cast<uint32_t>(t);
        carry = t >> 32;
    }
    ed25519::reduce_wide_scalar(out, sum, 17 * 32);
    secure_wipe(sum, sizeof sum);
    secure_wipe(x, sizeof x);
    secure_wipe(y, sizeof y);
    secure_wipe(z, sizeof z);
}

void expand_seed(uint8_t expanded[64], const uint8_t seed[32]) {
    sha512(seed, 32, expanded);
    // Clamping clears the low three bits, making the scalar a multiple of 8, then clears bit 255
    // and sets bit 254. A last byte of 0xFF becomes 0x7F, 0x00 becomes 0x40. The prefix half stays
    // untouched.
    expanded[0] &= 248;
    expanded[31] &= 127;
    expanded[31] |= 64;
}

}  // namespace

void ed25519_public_key(uint8_t public_key[32], const uint8_t seed[32]) {
    using namespace mv::ed25519;
    uint8_t expanded[64];
    expand_seed(expanded, seed);
    Point a;
    scalar_multiply(a, base_point(), expanded);
    encode_point(public_key, a);
    secure_wipe(expanded, sizeof expanded);
    secure_wipe(&a, sizeof a);
}

// The message is hashed twice, and R is written to signature in between, so the two buffers must
// not overlap.
void ed25519_sign(uint8_t signature[64], const uint8_t seed[32], const void* message, size_t length) {
    using namespace mv::ed25519;
    uint8_t expanded[64], public_key[32], digest[64], r[32], k[32];
    expand_seed(expanded, seed);
    ed25519_public_key(public_key, seed);

    Sha512 h;
    sha512_init(h);
    sha512_update(h, expanded + 32, 32);
    sha512_update(h, message, length);
    sha512_final(h, digest);
    // The 512-bit digest is reduced mod L to give the nonce scalar; digest is then free for the
    // second hash.
    reduce_scalar(r, digest);

    Point rp;
    scalar_multiply(rp, base_point(), r);
    encode_point(signature, rp);

    sha512_init(h);
    // Needs R already encoded in signature's first half.
    sha512_update(h, signature, 32);
    sha512_update(h, public_key, 32);
    sha512_update(h, message, length);
    sha512_final(h, digest);
    reduce_scalar(k, digest);
    // S = k * secret scalar + r mod L; only expanded's first 32 bytes are read here.
    multiply_add_scalar(signature + 32, k, expanded, r);

    secure_wipe(expanded, sizeof expanded);
    secure_wipe(digest, sizeof digest);
    // Anyone knowing r could solve S for the secret scalar.
    secure_wipe(r, sizeof r);
    secure_wipe(&rp, sizeof rp);
}

}  // namespace mv::pack
