// Ed25519: the RFC 8032 examples (keys from seeds, signatures, verification),
// and the verifier's refusals: a changed message, key or signature, an S
// that is not below the group order, and encodings that name no point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypt/ed25519_verify.h"
#include "crypt_test_support.h"
#include "pack/ed25519_sign.h"

namespace mv {
namespace {

using test::from_hex;
using test::to_hex;

struct RfcVector {
    const char* seed;
    const char* public_key;
    const char* message;
    const char* signature;
};

const RfcVector kRfcVectors[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595b"
     "be24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb430"
     "2aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716e"
     "d28dc027beceea1ec40a"},
    {"833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
     "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643c"
     "e80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179c138a"
     "c17ad9bef1177331a704"},
};

TEST(Ed25519, RfcExamplesSignAndVerify) {
    for (const RfcVector& v : kRfcVectors) {
        const std::vector<uint8_t> seed = from_hex(v.seed), message = from_hex(v.message);
        uint8_t public_key[32], signature[64];
        pack::ed25519_public_key(public_key, seed.data());
        EXPECT_EQ(to_hex(public_key, 32), v.public_key);
        pack::ed25519_sign(signature, seed.data(), message.data(), message.size());
        EXPECT_EQ(to_hex(signature, 64), v.signature);
        const std::vector<uint8_t> expected = from_hex(v.signature), key = from_hex(v.public_key);
        EXPECT_TRUE(ed25519_verify(expected.data(), key.data(), message.data(), message.size())) << v.signature;
    }
}

// Any one bit changed in the message, the key or the signature is refused.
TEST(Ed25519, RefusesEveryChangedBit) {
    const RfcVector& v = kRfcVectors[2];
    const std::vector<uint8_t> signature = from_hex(v.signature), key = from_hex(v.public_key),
                               message = from_hex(v.message);
    for (int bit = 0; bit < 64 * 8; bit += 7) {
        std::vector<uint8_t> s = signature;
        s[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
        EXPECT_FALSE(ed25519_verify(s.data(), key.data(), message.data(), message.size())) << "signature bit " << bit;
    }
    for (int bit = 0; bit < 32 * 8; bit += 5) {
        std::vector<uint8_t> k = key;
        k[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
        EXPECT_FALSE(ed25519_verify(signature.data(), k.data(), message.data(), message.size())) << "key bit " << bit;
    }
    for (int bit = 0; bit < 16; ++bit) {
        std::vector<uint8_t> m = message;
        m[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
        EXPECT_FALSE(ed25519_verify(signature.data(), key.data(), m.data(), m.size())) << "message bit " << bit;
    }
}

// S + L is the same scalar modulo L and passes the group equation; only the
// range check refuses it (a signature must have one form only).
TEST(Ed25519, RefusesAnSAboveTheGroupOrder) {
    const RfcVector& v = kRfcVectors[1];
    std::vector<uint8_t> signature = from_hex(v.signature);
    const std::vector<uint8_t> key = from_hex(v.public_key), message = from_hex(v.message);
    const std::vector<uint8_t> order = from_hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
        const unsigned sum = signature[32 + i] + order[i] + carry;
        signature[32 + i] = static_cast<uint8_t>(sum);
        carry = sum >> 8;
    }
    ASSERT_EQ(carry, 0u);
    EXPECT_FALSE(ed25519_verify(signature.data(), key.data(), message.data(), message.size()));
}

// Keys that are no point: y = p (not below p), y = p + 1 (the second form of
// y = 1), and a y with no x on the curve (y = 2); and the point x = 0 with
// the sign bit set.
TEST(Ed25519, RefusesKeysThatNameNoPoint) {
    const RfcVector& v = kRfcVectors[0];
    const std::vector<uint8_t> signature = from_hex(v.signature);
    const char* keys[] = {
        "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "0200000000000000000000000000000000000000000000000000000000000000",
        "0100000000000000000000000000000000000000000000000000000000000080",
    };
    for (const char* k : keys) {
        const std::vector<uint8_t> key = from_hex(k);
        EXPECT_FALSE(ed25519_verify(signature.data(), key.data(), nullptr, 0)) << k;
    }
}

}  // namespace
}  // namespace mv
