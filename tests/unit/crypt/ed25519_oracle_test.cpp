// Our Ed25519 against an independent implementation (Debian's libsodium,
// loaded at run time; skipped when it is not installed): over random seeds
// and messages, the library verifies what our signer makes, we verify what
// the library signs, both derive the same public key, and both refuse the
// same damaged signatures.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "crypt/ed25519_verify.h"
#include "pack/ed25519_sign.h"

namespace mv {
namespace {

// Binds four libsodium functions at run time, so the tests build and link without the library. The
// fixture loads them before each test and skips it when that fails, so a test body can call the
// pointers without checking them. Each round then takes one seed and one message through both
// implementations and compares keys, signatures and verdicts.
struct Sodium {
    int (*init)() = nullptr;
    int (*seed_keypair)(unsigned char*, unsigned char*, const unsigned char*) = nullptr;
    int (*sign_detached)(unsigned char*, unsigned long long*, const unsigned char*, unsigned long long,
                         const unsigned char*) = nullptr;
    int (*verify_detached)(const unsigned char*, const unsigned char*, unsigned long long,
                           const unsigned char*) = nullptr;

    bool load() {
        // The versioned name comes first because a system without the development package usually
        // has only that one.
        void* lib = dlopen("libsodium.so.23", RTLD_NOW);
        if (!lib) lib = dlopen("libsodium.so", RTLD_NOW);
        if (!lib) return false;
        init = reinterpret_cast<int (*)()>(dlsym(lib, "sodium_init"));
        seed_keypair = reinterpret_cast<decltype(seed_keypair)>(dlsym(lib, "crypto_sign_ed25519_seed_keypair"));
        sign_detached = reinterpret_cast<decltype(sign_detached)>(dlsym(lib, "crypto_sign_ed25519_detached"));
        verify_detached =
            reinterpret_cast<decltype(verify_detached)>(dlsym(lib, "crypto_sign_ed25519_verify_detached"));
        // The order matters: init is called only after all four pointers are known to be set.
        // sodium_init returns 0 the first time, 1 when already initialised and -1 on failure,
        // hence >= 0.
        return init && seed_keypair && sign_detached && verify_detached && init() >= 0;
    }
};

class Ed25519Oracle : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sodium.load()) GTEST_SKIP() << "libsodium is not installed";
    }
    Sodium sodium;
};

std::vector<uint8_t> random_bytes(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

TEST_F(Ed25519Oracle, BothDirectionsOverRandomKeysAndMessages) {
    // A fixed seed gives the same keys and messages on every run, so the round number in a failure
    // is enough to reproduce it.
    std::mt19937 rng(20270104);
    for (int round = 0; round < 200; ++round) {
        const std::vector<uint8_t> seed = random_bytes(rng, 32);
        // The length is drawn before the bytes and runs from 0 to 699, so empty messages can occur
        // too.
        const std::vector<uint8_t> message = random_bytes(rng, rng() % 700);
        // libsodium's 64-byte secret key is the seed followed by the public key, while our signer
        // takes the 32-byte seed alone.
        unsigned char their_public[32], their_secret[64], their_signature[64];
        sodium.seed_keypair(their_public, their_secret, seed.data());
        uint8_t our_public[32], our_signature[64];
        pack::ed25519_public_key(our_public, seed.data());
        ASSERT_EQ(0, std::memcmp(our_public, their_public, 32)) << "round " << round;

        pack::ed25519_sign(our_signature, seed.data(), message.data(), message.size());
        EXPECT_EQ(0, sodium.verify_detached(our_signature, message.data(), message.size(), our_public))
            << "the library refuses our signature, round " << round;
        sodium.sign_detached(their_signature, nullptr, message.data(), message.size(), their_secret);
        EXPECT_TRUE(ed25519_verify(their_signature, their_public, message.data(), message.size()))
            << "we refuse the library's signature, round " << round;
        // Ed25519 derives its nonce from the key and the message, not from a random source, so
        // both signers must give identical bytes.
        EXPECT_EQ(0, std::memcmp(our_signature, their_signature, 64)) << "signing is deterministic, round " << round;

        // One damaged byte: both refuse.
        std::vector<uint8_t> bad(their_signature, their_signature + 64);
        // The mask is between 1 and 255, never 0, so the XOR always changes the byte.
        bad[rng() % 64] ^= static_cast<uint8_t>(1 + rng() % 255);
        const bool ours = ed25519_verify(bad.data(), their_public, message.data(), message.size());
        const bool theirs = sodium.verify_detached(bad.data(), message.data(), message.size(), their_public) == 0;
        EXPECT_FALSE(ours) << "round " << round;
        EXPECT_EQ(ours, theirs) << "round " << round;
    }
}

}  // namespace
}  // namespace mv
