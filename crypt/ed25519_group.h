// The arithmetic under Ed25519: numbers modulo p = 2^255 - 19, points of the
// twisted Edwards curve -x^2 + y^2 = 1 + d x^2 y^2 in extended coordinates,
// and scalars modulo the group order L = 2^252 + 27742317777372353535851937790883648493.
// The module's verifier and the packer's signer share it. Every operation
// takes the same steps whatever the values (no branch or index depends on a
// secret), so the signer may feed it secret scalars.
#pragma once
#include <cstdint>

namespace mv::ed25519 {

// A field element: sixteen limbs of 16 bits (limbs may briefly exceed that
// between operations; encode() reduces fully).
struct Fe {
    int64_t v[16];
};

// A point (X : Y : Z : T) with x = X/Z, y = Y/Z, x*y = T/Z.
struct Point {
    Fe x, y, z, t;
};

// The 32-byte encoding of a point: y little-endian, the low bit of x in the
// top bit. False when the bytes name no point: y not below p, no square
// root, or x = 0 with the sign bit set.
bool decode_point(Point& out, const uint8_t in[32]);
void encode_point(uint8_t out[32], const Point& p);

// The base point B of the curve.
const Point& base_point();
void point_add(Point& out, const Point& a, const Point& b);
void point_negate(Point& out, const Point& a);
// out = [scalar] p, scalar a 32-byte little-endian number (all 256 bits used).
void scalar_multiply(Point& out, const Point& p, const uint8_t scalar[32]);

// Scalars modulo L, little-endian bytes.
// out = in mod L for a 64-byte number.
void reduce_scalar(uint8_t out[32], const uint8_t in[64]);
// out = number mod L for a little-endian number of `bits` bits (a multiple
// of 32) in 32-bit limbs.
void reduce_wide_scalar(uint8_t out[32], const uint32_t* number, int bits);
// True when the 32-byte number is below L (the only form a signature's S may take).
bool scalar_is_canonical(const uint8_t s[32]);

}  // namespace mv::ed25519
