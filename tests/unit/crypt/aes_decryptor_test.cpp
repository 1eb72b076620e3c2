// AES-128 decryption against FIPS-197 and NIST SP 800-38A, the CBC chain
// across calls, partial tails, and the AES-NI path against the table path.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "crypt/aes_decryptor.h"
#include "crypt_test_support.h"

namespace mv {
namespace {

using test::from_hex;
using test::PortableOnly;
using test::test_bytes;
using test::to_hex;

// SP 800-38A F.2.2 CBC-AES128.Decrypt.
const char kNistKey[] = "2b7e151628aed2a6abf7158809cf4f3c";
const char kNistIv[] = "000102030405060708090a0b0c0d0e0f";
const char kNistCipher[] =
    "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";
const char kNistPlain[] =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

// The from_hex vectors live only until the end of this statement, so load_key has to copy the
// bytes and not keep the pointers.
void load_nist(AesDecryptor& aes) { load_key(aes, from_hex(kNistKey).data(), from_hex(kNistIv).data()); }

TEST(AesTables, SboxIsTheStandardOne) {
    const AesTables& t = aes_tables();
    // FIPS-197 figure 7 and 14 spot values, and the two tables are inverses.
    EXPECT_EQ(t.sbox[0x00], 0x63);
    EXPECT_EQ(t.sbox[0x53], 0xed);
    EXPECT_EQ(t.sbox[0xff], 0x16);
    EXPECT_EQ(t.inv_sbox[0x00], 0x52);
    EXPECT_EQ(t.inv_sbox[0xed], 0x53);
    // Going through all 256 values also proves that sbox has no duplicates: two values with the
    // same entry could not both come back from inv_sbox.
    for (int v = 0; v < 256; ++v) ASSERT_EQ(t.inv_sbox[t.sbox[v]], v);
    // Each constant is the one before it doubled in GF(2^8): 0x80 doubled is 0x100, reduced by
    // 0x11b to 0x1b, and that doubled is 0x36.
    const uint8_t rcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};
    EXPECT_EQ(std::memcmp(t.rcon, rcon, 10), 0);
}

TEST(AesTables, KeyExpansionMatchesFips197) {
    // FIPS-197 A.1: the last round key of 2b7e1516... is d014f9a8 c9ee2589 e13f0cc8 b6630ca6.
    uint32_t w[kAesRoundKeyWords];
    aes_expand_key(from_hex(kNistKey).data(), w);
    uint8_t last[16];
    for (int k = 0; k < 4; ++k) {
        // Words 40 to 43 are the last round key, with the first key byte in the low bits of each
        // word: d0 14 f9 a8 is stored as 0xa8f914d0.
        for (int b = 0; b < 4; ++b) last[4 * k + b] = static_cast<uint8_t>(w[40 + k] >> (8 * b));
    }
    EXPECT_EQ(to_hex(last, 16), "d014f9a8c9ee2589e13f0cc8b6630ca6");
}

void check_vectors() {
    // FIPS-197 C.1: one block; with a zero vector CBC is the bare cipher.
    {
        AesDecryptor aes;
        const std::vector<uint8_t> zero(16, 0);
        load_key(aes, from_hex("000102030405060708090a0b0c0d0e0f").data(), zero.data());
        std::vector<uint8_t> block = from_hex("69c4e0d86a7b0430d8cdb78070b4c55a");
        EXPECT_EQ(decrypt(aes, block.data(), 16), 16);
        EXPECT_EQ(to_hex(block), "00112233445566778899aabbccddeeff");
    }
    {
        AesDecryptor aes;
        load_nist(aes);
        std::vector<uint8_t> data = from_hex(kNistCipher);
        EXPECT_EQ(decrypt(aes, data.data(), 64), 64);
        EXPECT_EQ(to_hex(data), kNistPlain);
        // The chain now holds the last cipher block.
        EXPECT_EQ(to_hex(aes.chain, 16), "3ff1caa1681fac09120eca307586e1a7");
    }
}

TEST(AesDecryptor, StandardVectors) { check_vectors(); }

TEST(AesDecryptor, StandardVectorsPortable) {
    // The destructor turns the switch off without restoring an earlier state, so guards must not
    // be nested: the inner one would end the outer one's effect.
    PortableOnly portable;
    check_vectors();
}

TEST(AesDecryptor, FortyBytesDecryptTwoBlocksAndKeepTheTail) {
    AesDecryptor aes;
    load_nist(aes);
    std::vector<uint8_t> data = from_hex(kNistCipher);
    data.resize(40);
    // Taken before the call, since decrypt works in place. 40 bytes are two blocks and 8 bytes,
    // and those 8 must come back unchanged.
    const std::vector<uint8_t> tail(data.begin() + 32, data.end());
    EXPECT_EQ(decrypt(aes, data.data(), 40), 32);
    EXPECT_EQ(to_hex(data.data(), 32), std::string(kNistPlain).substr(0, 64));
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 32, data.end()), tail);
    EXPECT_EQ(to_hex(aes.chain, 16), "5086cb9b507219ee95db113a917678b2");
    // The next call continues with the third block.
    std::vector<uint8_t> third = from_hex(std::string(kNistCipher).substr(64, 32));
    // CBC combines each block with the cipher block before it, so this is right only if the chain
    // kept block two and not the tail.
    decrypt(aes, third.data(), 16);
    EXPECT_EQ(to_hex(third), std::string(kNistPlain).substr(64, 32));
}

TEST(AesDecryptor, NothingForMissingBufferOrShortLength) {
    AesDecryptor aes;
    load_nist(aes);
    const std::vector<uint8_t> chain_before(aes.chain, aes.chain + 16);
    std::vector<uint8_t> data = from_hex(kNistCipher);
    const std::vector<uint8_t> original = data;
    EXPECT_EQ(decrypt(aes, nullptr, 64), 0);
    EXPECT_EQ(decrypt(aes, data.data(), 0), 0);
    // The length is signed, so a negative one has to be refused before it can turn into a huge
    // block count.
    EXPECT_EQ(decrypt(aes, data.data(), -16), 0);
    EXPECT_EQ(decrypt(aes, data.data(), 15), 0);
    EXPECT_EQ(data, original);
    EXPECT_EQ(std::vector<uint8_t>(aes.chain, aes.chain + 16), chain_before);
}

// Any split of a stream into whole-block calls gives the one-call result,
// on both paths, including splits that break the AES-NI lane groups.
void check_split_calls(bool portable_only) {
    std::optional<PortableOnly> guard;
    if (portable_only) guard.emplace();
    const std::vector<uint8_t> key = test_bytes(16, 1), iv = test_bytes(16, 2);
    const std::vector<uint8_t> cipher = test_bytes(16 * 41, 3);
    AesDecryptor whole;
    load_key(whole, key.data(), iv.data());
    std::vector<uint8_t> expected = cipher;
    decrypt(whole, expected.data(), static_cast<int64_t>(expected.size()));

    // The last two lists add up to all 41 blocks: 3 + 9 + 1 + 28 and 8 + 8 + 25. The first stops
    // after two blocks, so only the bytes decrypted so far are compared below.
    for (const std::vector<size_t>& splits :
         {std::vector<size_t>{16, 16}, {16 * 3, 16 * 9, 16 * 1, 16 * 28}, {16 * 8, 16 * 8, 16 * 25}}) {
        AesDecryptor aes;
        load_key(aes, key.data(), iv.data());
        std::vector<uint8_t> data = cipher;
        size_t at = 0;
        for (size_t n : splits) {
            decrypt(aes, data.data() + at, static_cast<int64_t>(n));
            at += n;
        }
        EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + at),
                  std::vector<uint8_t>(expected.begin(), expected.begin() + at));
    }
}

TEST(AesDecryptor, SplitCallsEqualOneCall) { check_split_calls(false); }

TEST(AesDecryptor, SplitCallsEqualOneCallPortable) { check_split_calls(true); }

TEST(AesDecryptor, AesNiEqualsPortable) {
    // The AES-NI function is called directly below, with no choice of path in between, and would
    // hit an illegal instruction on such a processor.
    if (!detected_cpu_features().aes) GTEST_SKIP() << "processor has no AES-NI";
    // The counts lie below, at and above eight, and 4101 = 512 * 8 + 5 leaves five blocks over
    // after a long run.
    for (size_t blocks : {size_t(1), size_t(7), size_t(8), size_t(9), size_t(4096 + 5)}) {
        const std::vector<uint8_t> key = test_bytes(16, 10 + blocks), iv = test_bytes(16, 20 + blocks);
        const std::vector<uint8_t> cipher = test_bytes(16 * blocks, 30 + blocks);
        uint32_t rk[kAesRoundKeyWords];
        aes_expand_key(key.data(), rk);
        // Converts in place; both paths then read the same round keys, so a difference can only
        // come from the decryption itself.
        aes_convert_for_decryption(rk, rk);
        std::vector<uint8_t> fast = cipher, slow = cipher;
        std::vector<uint8_t> fast_chain = iv, slow_chain = iv;
        aes_cbc_decrypt_aesni(rk, fast_chain.data(), fast.data(), blocks);
        aes_cbc_decrypt_portable(rk, slow_chain.data(), slow.data(), blocks);
        EXPECT_EQ(fast, slow) << blocks << " blocks";
        EXPECT_EQ(fast_chain, slow_chain);
    }
}

TEST(AesDecryptor, SetKeyDoesNothingWithoutPasswordOrWhenSkipped) {
    AesDecryptor aes;
    load_nist(aes);
    const std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(&aes.round_keys[0]),
                                      reinterpret_cast<uint8_t*>(&aes.round_keys[0]) + sizeof aes.round_keys);
    // The counter belongs to the shared key deriver and other tests move it, so only its change
    // from here on means anything.
    const uint64_t derivations = key_deriver().derivations;
    set_key(aes, "", nullptr, true, false);
    set_key(aes, "secret", nullptr, true, true);
    EXPECT_EQ(key_deriver().derivations, derivations);
    EXPECT_EQ(std::memcmp(before.data(), aes.round_keys, before.size()), 0);
    EXPECT_EQ(to_hex(aes.chain, 16), kNistIv);
}

}  // namespace
}  // namespace mv
