// Ed25519 signature verification of a message (RFC 8032, the pure form).
// Pure computation: keys and signatures are bytes handed in.
#pragma once
#include <cstddef>
#include <cstdint>

namespace mv {

inline constexpr size_t kEd25519PublicKeySize = 32, kEd25519SignatureSize = 64;

// True when signature (R || S) is a valid signature of message under
// public_key: S below the group order, the key and R proper point encodings,
// and [S]B = R + [k]A with k = SHA-512(R || A || message) mod L, where the
// point computed for R must encode to R's bytes exactly.
bool ed25519_verify(const uint8_t signature[kEd25519SignatureSize], const uint8_t public_key[kEd25519PublicKeySize],
                    const void* message, size_t length);

}  // namespace mv
