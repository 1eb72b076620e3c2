// Ed25519 key generation and signing (RFC 8032, the pure form), for the
// packer. The secret is the 32-byte seed; the caller supplies it (from the
// system's random source) and wipes it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace mv::pack {

// The public key of a seed.
void ed25519_public_key(uint8_t public_key[32], const uint8_t seed[32]);

// The 64-byte signature (R || S) of message under the seed's key.
void ed25519_sign(uint8_t signature[64], const uint8_t seed[32], const void* message, size_t length);

}  // namespace mv::pack
