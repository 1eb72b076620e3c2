// SHA-512 (the FIPS 180-4 hash), as the installer signature needs it: the
// Ed25519 challenge hash and the digest of the signed bytes. Pure
// computation; the context can be fed any number of pieces.
#pragma once
#include <cstddef>
#include <cstdint>

namespace mv {

struct Sha512 {
    uint64_t h[8];
    uint64_t count;  // bytes hashed so far (messages below 2^61 bytes)
    uint8_t buffer[128];
};

inline constexpr size_t kSha512Size = 64;

void sha512_init(Sha512& ctx);
void sha512_update(Sha512& ctx, const void* data, size_t length);
// Pads, writes the 64-byte digest to out and clears the context.
void sha512_final(Sha512& ctx, uint8_t out[kSha512Size]);

// The digest of one buffer.
void sha512(const void* data, size_t length, uint8_t out[kSha512Size]);

}  // namespace mv
