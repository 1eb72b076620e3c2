// The check is [S]B - [k]A computed and encoded, compared with R's bytes:
// that holds exactly when [S]B = R + [k]A for a canonical R, and rejects a
// second encoding of the same point.
#include "crypt/ed25519_verify.h"

#include "crypt/ed25519_group.h"
#include "crypt/sha512.h"

namespace mv {

bool ed25519_verify(const uint8_t signature[kEd25519SignatureSize], const uint8_t public_key[kEd25519PublicKeySize],
                    const void* message, size_t length) {
    using namespace ed25519;
    const uint8_t* r = signature;
    const uint8_t* s = signature + 32;
    if (!scalar_is_canonical(s)) return false;
    Point a, r_point;
    if (!decode_point(a, public_key) || !decode_point(r_point, r)) return false;

    uint8_t digest[kSha512Size], k[32];
    Sha512 h;
    sha512_init(h);
    sha512_update(h, r, 32);
    sha512_update(h, public_key, 32);
    sha512_update(h, message, length);
    sha512_final(h, digest);
    reduce_scalar(k, digest);

    Point sb, ka, minus_ka, sum;
    scalar_multiply(sb, base_point(), s);
    scalar_multiply(ka, a, k);
    point_negate(minus_ka, ka);
    point_add(sum, sb, minus_ka);
    uint8_t encoded[32];
    encode_point(encoded, sum);
    uint8_t diff = 0;
    for (int i = 0; i < 32; ++i) diff |= static_cast<uint8_t>(encoded[i] ^ r[i]);
    return diff == 0;
}

}  // namespace mv
