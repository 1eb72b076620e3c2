// The packer's AES-128 CBC encryption against NIST SP 800-38A and against the
// openssl command line tool on random keys, vectors and lengths, and the
// password path against the module's decryptor.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "crypt/aes_decryptor.h"
#include "crypt_test_support.h"
#include "pack/aes_encryptor.h"
#include "pack/random_salt.h"

namespace mv {
namespace {

using test::from_hex;
using test::PortableOnly;
using test::test_bytes;
using test::to_hex;

// Compares the packer's encryption with two outside references, a published vector and the openssl
// tool, and then reads password-encrypted data back with the module's decryptor. The reference
// tests run once with the default path and once with the portable code forced. Encryption works in
// place and carries its CBC chain in the AesEncryptor, so the order of calls on one object
// matters. The remaining tests cover refused input, size rounding and fresh salts.
TEST(AesEncryptor, NistCbcVector) {
    for (bool portable : {false, true}) {
        std::optional<PortableOnly> guard;
        if (portable) guard.emplace();
        AesEncryptor aes;
        load_encryption_key(aes, from_hex("2b7e151628aed2a6abf7158809cf4f3c").data(),
                            from_hex("000102030405060708090a0b0c0d0e0f").data());
        // SP 800-38A F.2.1, in two calls so the chain has to carry over.
        std::vector<uint8_t> data = from_hex(
            "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
            "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
        EXPECT_EQ(encrypt(aes, data.data(), 16), 16);
        // 50 is two more than the bytes left in data. encrypt rounds down to 48, and without that
        // this call would write past the vector.
        EXPECT_EQ(encrypt(aes, data.data() + 16, 50), 48);
        EXPECT_EQ(to_hex(data),
                  "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                  "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7")
            << "portable " << portable;
    }
}

// Runs the openssl tool over plain and returns its output.
std::optional<std::vector<uint8_t>> openssl_encrypt(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv,
                                                    const std::vector<uint8_t>& plain) {
    // A writable array, because mkstemp puts the real name in place of the X characters.
    char path[] = "/tmp/mv_aes_plain_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return std::nullopt;
    std::FILE* f = fdopen(fd, "wb");
    std::fwrite(plain.data(), 1, plain.size(), f);
    // Flushes and closes the file, descriptor included, before openssl opens it by name.
    std::fclose(f);
    // -nopad keeps the output as long as the input and makes whole blocks a precondition. Key and
    // vector are hex digits, so the shell needs no quoting.
    const std::string cmd = "openssl enc -aes-128-cbc -nopad -K " + to_hex(key) + " -iv " + to_hex(iv) + " -in " +
                            path + " 2>/dev/null";
    std::FILE* p = popen(cmd.c_str(), "r");
    std::vector<uint8_t> out;
    if (p != nullptr) {
        uint8_t buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
    }
    // pclose comes after reading to the end and gives the tool's exit status. The -1 for a failed
    // popen leads to the same nullopt as a tool that failed.
    const int status = p != nullptr ? pclose(p) : -1;
    std::remove(path);
    if (status != 0) return std::nullopt;
    return out;
}

TEST(AesEncryptor, MatchesOpensslTool) {
    for (uint32_t seed = 0; seed < 6; ++seed) {
        // Gives 1, 38, 75, 112, 149 and 186 blocks.
        const size_t blocks = seed == 0 ? 1 : 1 + seed * 37;
        const std::vector<uint8_t> key = test_bytes(16, 100 + seed), iv = test_bytes(16, 200 + seed);
        const std::vector<uint8_t> plain = test_bytes(16 * blocks, 300 + seed);
        const auto reference = openssl_encrypt(key, iv, plain);
        ASSERT_TRUE(reference.has_value()) << "openssl tool failed";
        for (bool portable : {false, true}) {
            std::optional<PortableOnly> guard;
            if (portable) guard.emplace();
            AesEncryptor aes;
            load_encryption_key(aes, key.data(), iv.data());
            std::vector<uint8_t> data = plain;
            encrypt(aes, data.data(), static_cast<int64_t>(data.size()));
            EXPECT_EQ(data, *reference) << blocks << " blocks, portable " << portable;
        }
    }
}

TEST(AesEncryptor, PasswordEncryptionDecryptsWithTheModulesKeySetup) {
    uint8_t salt[kSaltSize];
    ASSERT_TRUE(random_salt(salt));
    for (bool protect : {true, false}) {
        const std::vector<uint8_t> plain = test_bytes(16 * 20, 7);
        std::vector<uint8_t> data = plain;
        ASSERT_TRUE(encrypt_with_password("open sesame", salt, protect, data.data(), data.size()));
        // Rules out that both sides simply leave the data alone, which the round trip below would
        // accept.
        EXPECT_NE(data, plain);
        AesDecryptor aes;
        set_key(aes, "open sesame", salt, protect, false);
        // Read back in pieces, as the data channel does.
        decrypt(aes, data.data(), 16 * 3);
        decrypt(aes, data.data() + 16 * 3, 16 * 17);
        EXPECT_EQ(data, plain);
    }
}

TEST(AesEncryptor, RefusesEmptyPasswordAndPartialBlocks) {
    std::vector<uint8_t> data = test_bytes(40, 1);
    const std::vector<uint8_t> original = data;
    EXPECT_FALSE(encrypt_with_password("", nullptr, true, data.data(), 32));
    // 40 is not a multiple of 16. The refusal must come before any block is written, or the first
    // 32 bytes would already be changed.
    EXPECT_FALSE(encrypt_with_password("pw", nullptr, true, data.data(), 40));
    EXPECT_EQ(data, original);
    EXPECT_EQ(cipher_size(0), 0u);
    EXPECT_EQ(cipher_size(1), 16u);
    EXPECT_EQ(cipher_size(16), 16u);
    EXPECT_EQ(cipher_size(17), 32u);
}

TEST(RandomSalt, FreshBytesEachTime) {
    uint8_t a[kSaltSize], b[kSaltSize];
    ASSERT_TRUE(random_salt(a));
    ASSERT_TRUE(random_salt(b));
    EXPECT_NE(to_hex(a, kSaltSize), to_hex(b, kSaltSize));
}

}  // namespace
}  // namespace mv
