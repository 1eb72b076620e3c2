// Field, point and scalar arithmetic of Ed25519, in the plain forms the
// curve's definition gives: schoolbook multiplication with the 2^256 = 38
// fold, inversion and square roots as powers, the complete addition law of
// extended coordinates for doubling too, a ladder of conditional swaps for
// multiplication, and scalar reduction by shift and conditional subtract.
#include "crypt/ed25519_group.h"

#include <cstring>

#include "crypt/secure_wipe.h"

namespace mv::ed25519 {
namespace {

// d = -121665/121666 and sqrt(-1) = 2^((p-1)/4), little-endian.
const uint8_t kD[32] = {0xa3, 0x78, 0x59, 0x13, 0xca, 0x4d, 0xeb, 0x75, 0xab, 0xd8, 0x41, 0x41, 0x4d, 0x0a, 0x70, 0x00,
                        0x98, 0xe8, 0x79, 0x77, 0x79, 0x40, 0xc7, 0x8c, 0x73, 0xfe, 0x6f, 0x2b, 0xee, 0x6c, 0x03, 0x52};
const uint8_t kSqrtMinusOne[32] = {0xb0, 0xa0, 0x0e, 0x4a, 0x27, 0x1b, 0xee, 0xc4, 0x78, 0xe4, 0x2f,
                                   0xad, 0x06, 0x18, 0x43, 0x2f, 0xa7, 0xd7, 0xfb, 0x3d, 0x99, 0x00,
                                   0x4d, 0x2b, 0x0b, 0xdf, 0xc1, 0x4f, 0x80, 0x24, 0x83, 0x2b};
// The base point's encoding: y = 4/5, x even.
const uint8_t kBase[32] = {0x58, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                           0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66};
// L, little-endian.
const uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

void fe_zero(Fe& r) { std::memset(&r, 0, sizeof r); }
void fe_one(Fe& r) {
    fe_zero(r);
    r.v[0] = 1;
}

// Moves each limb's excess into the next; the top limb's excess comes back
// into limb 0 times 38 (2^256 = 38 mod p).
void fe_carry(Fe& r) {
    for (int i = 0; i < 16; ++i) {
        const int64_t carry = r.v[i] >> 16;  // arithmetic shift: negative limbs borrow
        r.v[i] -= carry * 65536;
        if (i < 15)
            r.v[i + 1] += carry;
        else
            r.v[0] += 38 * carry;
    }
}

void fe_add(Fe& r, const Fe& a, const Fe& b) {
    for (int i = 0; i < 16; ++i) r.v[i] = a.v[i] + b.v[i];
}
void fe_sub(Fe& r, const Fe& a, const Fe& b) {
    for (int i = 0; i < 16; ++i) r.v[i] = a.v[i] - b.v[i];
}

void fe_mul(Fe& r, const Fe& a, const Fe& b) {
    int64_t t[31] = {};
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j) t[i + j] += a.v[i] * b.v[j];
    for (int i = 0; i < 15; ++i) t[i] += 38 * t[i + 16];
    for (int i = 0; i < 16; ++i) r.v[i] = t[i];
    fe_carry(r);
    fe_carry(r);
}

void fe_square(Fe& r, const Fe& a) { fe_mul(r, a, a); }

// Swaps a and b when bit is 1, with the same steps either way.
void fe_swap(Fe& a, Fe& b, int64_t bit) {
    const int64_t mask = -bit;
    for (int i = 0; i < 16; ++i) {
        const int64_t x = mask & (a.v[i] ^ b.v[i]);
        a.v[i] ^= x;
        b.v[i] ^= x;
    }
}

// The fully reduced little-endian bytes.
void fe_encode(uint8_t out[32], const Fe& a) {
    Fe t = a;
    fe_carry(t);
    fe_carry(t);
    fe_carry(t);
    // Now 0 <= t < 2^256; two conditional subtractions of p leave t < p.
    for (int round = 0; round < 2; ++round) {
        Fe m;
        m.v[0] = t.v[0] - 0xffed;
        for (int i = 1; i < 15; ++i) {
            m.v[i] = t.v[i] - 0xffff - ((m.v[i - 1] >> 16) & 1);
            m.v[i - 1] &= 0xffff;
        }
        m.v[15] = t.v[15] - 0x7fff - ((m.v[14] >> 16) & 1);
        const int64_t borrow = (m.v[15] >> 16) & 1;
        m.v[14] &= 0xffff;
        fe_swap(t, m, 1 - borrow);
    }
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = static_cast<uint8_t>(t.v[i]);
        out[2 * i + 1] = static_cast<uint8_t>(t.v[i] >> 8);
    }
}

// The low 255 bits of the bytes (the top bit is the caller's).
void fe_decode(Fe& r, const uint8_t in[32]) {
    for (int i = 0; i < 16; ++i) r.v[i] = in[2 * i] | (static_cast<int64_t>(in[2 * i + 1]) << 8);
    r.v[15] &= 0x7fff;
}

bool fe_equal(const Fe& a, const Fe& b) {
    uint8_t x[32], y[32];
    fe_encode(x, a);
    fe_encode(y, b);
    uint8_t diff = 0;
    for (int i = 0; i < 32; ++i) diff |= static_cast<uint8_t>(x[i] ^ y[i]);
    return diff == 0;
}

int fe_low_bit(const Fe& a) {
    uint8_t x[32];
    fe_encode(x, a);
    return x[0] & 1;
}

// r = a^e for an exponent given as 32 little-endian bytes.
void fe_power(Fe& r, const Fe& a, const uint8_t e[32]) {
    Fe acc;
    fe_one(acc);
    for (int bit = 255; bit >= 0; --bit) {
        fe_square(acc, acc);
        if ((e[bit >> 3] >> (bit & 7)) & 1) fe_mul(acc, acc, a);  // the exponents are public constants
    }
    r = acc;
}

// p - 2 (inversion) and (p - 5) / 8 (square roots).
const uint8_t kPMinus2[32] = {0xeb, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                              0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                              0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};
const uint8_t kPMinus5Over8[32] = {0xfd, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                   0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                   0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x0f};

void fe_invert(Fe& r, const Fe& a) { fe_power(r, a, kPMinus2); }

Fe fe_constant(const uint8_t bytes[32]) {
    Fe r;
    fe_decode(r, bytes);
    return r;
}

void load_limbs(uint32_t* out, const uint8_t* in, int words) {
    for (int i = 0; i < words; ++i)
        out[i] = static_cast<uint32_t>(in[4 * i]) | static_cast<uint32_t>(in[4 * i + 1]) << 8 |
                 static_cast<uint32_t>(in[4 * i + 2]) << 16 | static_cast<uint32_t>(in[4 * i + 3]) << 24;
}

// r = r - L when r >= L, with the same steps either way (r < 2L).
void conditional_subtract_order(uint32_t r[9]) {
    uint32_t order[9];
    load_limbs(order, kOrder, 8);
    order[8] = 0;
    uint32_t d[9];
    uint64_t borrow = 0;
    for (int i = 0; i < 9; ++i) {
        const uint64_t x = static_cast<uint64_t>(r[i]) - order[i] - borrow;
        d[i] = static_cast<uint32_t>(x);
        borrow = (x >> 32) & 1;
    }
    const uint32_t keep = static_cast<uint32_t>(0) - static_cast<uint32_t>(borrow);  // all ones: r < L
    for (int i = 0; i < 9; ++i) r[i] = (r[i] & keep) | (d[i] & ~keep);
}

}  // namespace

// One bit at a time from the top: r = 2r + bit, then r < L again.
void reduce_wide_scalar(uint8_t out[32], const uint32_t* number, int bits) {
    uint32_t r[9] = {};
    for (int bit = bits - 1; bit >= 0; --bit) {
        uint32_t in = (number[bit >> 5] >> (bit & 31)) & 1;
        for (int i = 0; i < 9; ++i) {
            const uint32_t top = r[i] >> 31;
            r[i] = (r[i] << 1) | in;
            in = top;
        }
        conditional_subtract_order(r);
    }
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<uint8_t>(r[i] >> (8 * k));
    secure_wipe(r, sizeof r);
}

bool decode_point(Point& out, const uint8_t in[32]) {
    // y must be below p: encode the 255 bits again and compare.
    Fe y;
    fe_decode(y, in);
    uint8_t again[32];
    fe_encode(again, y);
    uint8_t low[32];
    std::memcpy(low, in, 32);
    low[31] &= 0x7f;
    if (std::memcmp(again, low, 32) != 0) return false;
    const int sign = in[31] >> 7;

    // x^2 = u / v with u = y^2 - 1, v = d y^2 + 1; the candidate root is
    // x = u v^3 (u v^7)^((p-5)/8).
    const Fe d = fe_constant(kD);
    Fe one, y2, u, v, v3, v7, t, x;
    fe_one(one);
    fe_square(y2, y);
    fe_sub(u, y2, one);
    fe_mul(v, d, y2);
    fe_add(v, v, one);
    fe_square(v3, v);
    fe_mul(v3, v3, v);
    fe_square(v7, v3);
    fe_mul(v7, v7, v);
    fe_mul(t, u, v7);
    fe_power(t, t, kPMinus5Over8);
    fe_mul(x, u, v3);
    fe_mul(x, x, t);

    Fe check, minus_u, zero;
    fe_square(check, x);
    fe_mul(check, check, v);
    fe_zero(zero);
    fe_sub(minus_u, zero, u);
    if (!fe_equal(check, u)) {
        if (!fe_equal(check, minus_u)) return false;
        const Fe root = fe_constant(kSqrtMinusOne);
        fe_mul(x, x, root);
    }
    if (fe_equal(x, zero) && sign) return false;
    if (fe_low_bit(x) != sign) fe_sub(x, zero, x);

    out.x = x;
    out.y = y;
    fe_one(out.z);
    fe_mul(out.t, x, y);
    return true;
}

void encode_point(uint8_t out[32], const Point& p) {
    Fe zi, x, y;
    fe_invert(zi, p.z);
    fe_mul(x, p.x, zi);
    fe_mul(y, p.y, zi);
    fe_encode(out, y);
    out[31] = static_cast<uint8_t>(out[31] | (fe_low_bit(x) << 7));
}

const Point& base_point() {
    static Point base;
    static bool ready = false;
    if (!ready) {
        decode_point(base, kBase);
        ready = true;
    }
    return base;
}

void point_add(Point& out, const Point& p, const Point& q) {
    Fe d2 = fe_constant(kD);
    fe_add(d2, d2, d2);
    Fe a, b, c, d, e, f, g, h, t;
    fe_sub(a, p.y, p.x);
    fe_sub(t, q.y, q.x);
    fe_mul(a, a, t);
    fe_add(b, p.y, p.x);
    fe_add(t, q.y, q.x);
    fe_mul(b, b, t);
    fe_mul(c, p.t, q.t);
    fe_mul(c, c, d2);
    fe_mul(d, p.z, q.z);
    fe_add(d, d, d);
    fe_sub(e, b, a);
    fe_sub(f, d, c);
    fe_add(g, d, c);
    fe_add(h, b, a);
    fe_mul(out.x, e, f);
    fe_mul(out.y, g, h);
    fe_mul(out.t, e, h);
    fe_mul(out.z, f, g);
}

void point_negate(Point& out, const Point& a) {
    Fe zero;
    fe_zero(zero);
    fe_sub(out.x, zero, a.x);
    out.y = a.y;
    out.z = a.z;
    fe_sub(out.t, zero, a.t);
}

void scalar_multiply(Point& out, const Point& p, const uint8_t scalar[32]) {
    // Montgomery's ladder: r0 = [k] p and r1 = [k + 1] p over the bits seen.
    Point r0, r1 = p;
    fe_zero(r0.x);
    fe_one(r0.y);
    fe_one(r0.z);
    fe_zero(r0.t);
    for (int bit = 255; bit >= 0; --bit) {
        const int64_t b = (scalar[bit >> 3] >> (bit & 7)) & 1;
        fe_swap(r0.x, r1.x, b);
        fe_swap(r0.y, r1.y, b);
        fe_swap(r0.z, r1.z, b);
        fe_swap(r0.t, r1.t, b);
        point_add(r1, r0, r1);
        point_add(r0, r0, r0);
        fe_swap(r0.x, r1.x, b);
        fe_swap(r0.y, r1.y, b);
        fe_swap(r0.z, r1.z, b);
        fe_swap(r0.t, r1.t, b);
    }
    out = r0;
    secure_wipe(&r0, sizeof r0);
    secure_wipe(&r1, sizeof r1);
}

void reduce_scalar(uint8_t out[32], const uint8_t in[64]) {
    uint32_t number[16];
    load_limbs(number, in, 16);
    reduce_wide_scalar(out, number, 512);
    secure_wipe(number, sizeof number);
}

bool scalar_is_canonical(const uint8_t s[32]) {
    for (int i = 31; i >= 0; --i) {
        if (s[i] < kOrder[i]) return true;
        if (s[i] > kOrder[i]) return false;
    }
    return false;  // equal to L
}

}  // namespace mv::ed25519
