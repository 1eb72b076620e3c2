// The key derivation against the same construction on standard SHA-1, the
// older scheme's in-place overwrite against an independent model of it, the
// 127-unit limit, the four-entry cache, and the fast path against the
// portable one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypt/aes_decryptor.h"
#include "crypt/key_deriver.h"
#include "crypt/password_units.h"
#include "crypt_test_support.h"

namespace mv {
namespace {

using test::from_hex;
using test::PortableOnly;
using test::to_hex;

// Checks the password-to-key derivation and the cache in front of it. Fixed vectors cover the
// protected form for all passwords listed and the clear form where both agree; for longer input
// the clear form overwrites its own data between rounds, and a slow model written here reproduces
// that from plain SHA-1. The derive helper goes around the cache so that its results are really
// computed. The cache tests use the one shared key_deriver and watch its derivations counter to
// tell hits from misses, with a fixture that wipes the cache before and after.
const uint8_t kSalt[8] = {1, 2, 3, 4, 5, 6, 7, 8};

struct DerivationVector {
    const char* password_hex;  // UTF-8
    bool with_salt;            // kSalt
    uint8_t key[16];
    uint8_t iv[16];
};

// Made by tests/unit/crypt/derivation_vectors.py (Python's hashlib).
const DerivationVector kVectors[] = {
    {"61", false,
     {0xec, 0x6a, 0xe6, 0x58, 0xa8, 0x2f, 0x43, 0x8f, 0x8f, 0x08, 0x64, 0x62, 0x57, 0x7e, 0x85, 0xe8},
     {0x77, 0x22, 0xb7, 0xfa, 0xc1, 0x5c, 0xf3, 0x9e, 0xe6, 0x87, 0xd1, 0x02, 0x02, 0x0a, 0xca, 0x11}},
    {"70617373776f7264", true,
     {0x41, 0x39, 0x60, 0x31, 0x2d, 0xec, 0x09, 0xcd, 0xfb, 0x25, 0x02, 0x51, 0xfe, 0x1b, 0xe3, 0x7c},
     {0xe3, 0x2c, 0xa6, 0x0b, 0xca, 0x0a, 0xb1, 0xc2, 0x89, 0x08, 0x80, 0x4e, 0xe2, 0x37, 0xa3, 0xa8}},
    {"6162636465666768696a6b6c6d6e6f707172737475767778797a3031", true,
     {0x38, 0x96, 0x88, 0xc5, 0xb2, 0x49, 0xdd, 0x04, 0x23, 0xb3, 0xa5, 0x76, 0x70, 0x78, 0x88, 0x63},
     {0x2c, 0xe5, 0xd8, 0xd6, 0x8d, 0x1c, 0xdb, 0x0f, 0x0c, 0x92, 0xbf, 0x54, 0x19, 0x38, 0x4b, 0x8a}},
    {"6162636465666768696a6b6c6d6e6f707172737475767778797a303132333435", false,
     {0x03, 0x6f, 0x38, 0xca, 0xeb, 0x01, 0x07, 0xc1, 0x90, 0x6c, 0xe2, 0x4c, 0xf8, 0xb5, 0x3c, 0xc3},
     {0x8e, 0x7b, 0xa4, 0xb5, 0xe2, 0xe5, 0x15, 0x38, 0x74, 0x15, 0xa6, 0xc0, 0x2a, 0x87, 0x6a, 0x82}},
    {"6162636465666768696a6b6c6d6e6f707172737475767778797a3031323334353637383941424344", true,
     {0x6e, 0xbc, 0x94, 0x32, 0x62, 0x5a, 0x17, 0xb5, 0xc3, 0x1f, 0xcb, 0x31, 0x06, 0xf9, 0xc0, 0xf4},
     {0xb8, 0x05, 0x94, 0x32, 0x73, 0x90, 0x05, 0x3f, 0xc8, 0x64, 0xc3, 0xd2, 0xc6, 0x95, 0x41, 0x8d}},
    {"4142434445464748494a4b4c4d4e4f505152535455565758595a4142434445464748494a4b4c4d4e4f505152535455565758595a4142434445464748494a4b4c4d4e4f505152535455565758595a4142434445464748494a4b4c4d4e4f505152535455565758595a4142434445464748494a4b4c4d4e4f505152535455565758595a4142434445464748494a4b4c4d4e4f505152535455565758595a4142434445464748494a4b4c4d4e4f505152535455565758595a4142434445464748494a4b4c4d4e4f505152", true,
     {0xc3, 0x3e, 0x8a, 0x64, 0xf9, 0x57, 0x33, 0x3e, 0x9e, 0xe3, 0x4a, 0xd8, 0x8a, 0x89, 0xe7, 0x13},
     {0x0d, 0x0e, 0x0b, 0x40, 0xcd, 0x3c, 0x4b, 0xd7, 0x68, 0xe7, 0x2b, 0x9a, 0xd9, 0xc6, 0xce, 0xce}},
    {"4772c3bcc39f652de282ac2df09d849e", true,
     {0x1e, 0xec, 0x1d, 0x70, 0x76, 0x3c, 0x5d, 0x58, 0x0a, 0x81, 0xdb, 0x51, 0x3f, 0x4f, 0x9b, 0x1e},
     {0x1a, 0xdb, 0xb2, 0xb4, 0x98, 0xe8, 0x7f, 0x28, 0x1d, 0x55, 0x63, 0xca, 0x71, 0x22, 0xeb, 0xbb}},
};

std::string password_of(const DerivationVector& v) {
    const std::vector<uint8_t> b = from_hex(v.password_hex);
    return std::string(b.begin(), b.end());
}

AesKeyIv derive(const std::string& password, const uint8_t* salt, bool protect_input) {
    AesKeyIv out;
    derive_key_uncached(password.c_str(), salt, protect_input, out);
    return out;
}

// Bytes hashed per round: the units (at most 127) and the salt.
size_t hashed_length(const std::string& password, bool with_salt) {
    char16_t units[kMaxPasswordUnits];
    return 2 * utf8_password_units(password.c_str(), units, kMaxPasswordUnits) + (with_salt ? 8 : 0);
}

TEST(KeyDerivation, ProtectedInputEqualsStandardSha1Construction) {
    for (const DerivationVector& v : kVectors) {
        const std::string password = password_of(v);
        const AesKeyIv got = derive(password, v.with_salt ? kSalt : nullptr, true);
        EXPECT_EQ(to_hex(got.key, 16), to_hex(v.key, 16)) << password;
        EXPECT_EQ(to_hex(got.iv, 16), to_hex(v.iv, 16)) << password;
    }
}

TEST(KeyDerivation, ClearSwitchEqualsStandardBelow66Bytes) {
    // Five of the seven vectors stay below 66 bytes, with 2, 24, 64, 64 and 28; the other two are
    // skipped.
    int checked = 0;
    for (const DerivationVector& v : kVectors) {
        const std::string password = password_of(v);
        // With j bytes buffered, a whole block in the caller's memory needs a length of 128 - j,
        // and j is at most 63, so 65 is the least. Lengths are even, which makes it 66. At 66
        // bytes a round adds 69, so j moves on by 5 each round and first reaches 62 in round 38,
        // counted from 0, where bytes 2 to 65 are overwritten.
        if (hashed_length(password, v.with_salt) >= 66) continue;
        const AesKeyIv got = derive(password, v.with_salt ? kSalt : nullptr, false);
        EXPECT_EQ(to_hex(got.key, 16), to_hex(v.key, 16)) << password;
        EXPECT_EQ(to_hex(got.iv, 16), to_hex(v.iv, 16)) << password;
        ++checked;
    }
    EXPECT_GE(checked, 4);  // includes both 64-byte cases
}

// --- An independent model of the older scheme -------------------------------
// Standard SHA-1 over a byte stream, with the full 80-word schedule.
struct ModelSha1 {
    uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    uint8_t block[64] = {};
    // Counts all bytes fed. Its remainder by 64 is the fill level of block, and finish takes the
    // message length from it.
    uint64_t total = 0;

    // n must be 1 to 31, since a shift by 32 is undefined.
    static uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

    // Kept apart from compress so that model_update can expand a block of the caller's data
    // without touching a hash state.
    static void schedule(const uint8_t* b, uint32_t w[80]) {
        for (int t = 0; t < 16; ++t) {
            w[t] = (uint32_t(b[4 * t]) << 24) | (uint32_t(b[4 * t + 1]) << 16) | (uint32_t(b[4 * t + 2]) << 8) |
                   b[4 * t + 3];
        }
        for (int t = 16; t < 80; ++t) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    }

    void compress() {
        uint32_t w[80];
        schedule(block, w);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int t = 0; t < 80; ++t) {
            uint32_t f, k;
            if (t < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999u;
            } else if (t < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1u;
            } else if (t < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDCu;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6u;
            }
            const uint32_t tmp = rotl(a, 5) + f + e + k + w[t];
            e = d;
            d = c;
            c = rotl(b, 30);
            b = a;
            a = tmp;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }

    // Compresses the moment a block is full, so between calls block holds 0 to 63 waiting bytes
    // and h covers everything before them.
    void feed(const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            block[total % 64] = p[i];
            ++total;
            if (total % 64 == 0) compress();
        }
    }

    void finish(uint32_t out[5]) {
        // Read before padding, because feed counts the padding bytes into total as well.
        const uint64_t bits = total * 8;
        const uint8_t one = 0x80, zero = 0;
        // The 0x80 byte always goes in, then zeros up to position 56 so that the length fits in
        // the last 8 bytes. After 55 message bytes no zero is needed; after 56 it takes 63 of them
        // and a second block.
        feed(&one, 1);
        while (total % 64 != 56) feed(&zero, 1);
        uint8_t len[8];
        for (int k = 0; k < 8; ++k) len[k] = static_cast<uint8_t>(bits >> (56 - 8 * k));
        feed(len, 8);
        // The state has now absorbed the padding, so the object cannot be fed further; a caller
        // that wants to go on finishes a copy.
        std::memcpy(out, h, sizeof h);
    }
};

// One update of the older scheme: the bytes are hashed as they are; with j
// bytes already buffered, every whole 64-byte block after the first 64 - j
// bytes was compressed in the caller's memory and is left holding
// W[64..79] as little-endian words.
void model_update(ModelSha1& m, uint8_t* data, size_t length) {
    const size_t j = static_cast<size_t>(m.total % 64);
    // Hashing comes before the overwrite: this round sees the old bytes, and the next round sees
    // the changed ones. j had to be read earlier, because feed moves total on.
    m.feed(data, length);
    if (j + length <= 63) return;
    // With 262 bytes and j = 0 the blocks at 64, 128 and 192 are overwritten, and the first 64
    // bytes are not. With 88 bytes it takes j of at least 40; at j = 40 bytes 24 to 87 change.
    for (size_t i = 64 - j; i + 64 <= length; i += 64) {
        uint32_t w[80];
        ModelSha1::schedule(data + i, w);
        for (int k = 0; k < 16; ++k) {
            for (int b = 0; b < 4; ++b) data[i + 4 * k + b] = static_cast<uint8_t>(w[64 + k] >> (8 * b));
        }
    }
}

// Keeps one copy of the units and salt for all rounds, so the overwrites pile up from round to
// round and can reach the salt bytes too. The data must not be rebuilt inside the loop.
AesKeyIv model_derive_clear(const std::string& password, const uint8_t* salt) {
    char16_t units[kMaxPasswordUnits];
    const size_t n = utf8_password_units(password.c_str(), units, kMaxPasswordUnits);
    std::vector<uint8_t> data;
    for (size_t k = 0; k < n; ++k) {
        data.push_back(static_cast<uint8_t>(units[k]));
        data.push_back(static_cast<uint8_t>(units[k] >> 8));
    }
    if (salt != nullptr) data.insert(data.end(), salt, salt + 8);
    ModelSha1 m;
    AesKeyIv out;
    uint32_t h[5];
    // iv has 16 bytes and gets one every 16384 rounds, so it is filled completely by 16 * 16384 =
    // 262144 rounds, and more would run past its end.
    for (uint32_t i = 0; i < kDerivationRounds; ++i) {
        model_update(m, data.data(), data.size());
        // Rebuilt each round and fed directly, so the round number is never overwritten. Three
        // bytes, low byte first: round 16384 gives 00 40 00.
        uint8_t round[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
        m.feed(round, 3);
        if (i % 16384 == 0) {
            // finish adds padding, so it works on a copy and the running hash stays fit for the
            // next round.
            ModelSha1 copy = m;
            copy.finish(h);
            out.iv[i / 16384] = static_cast<uint8_t>(h[4]);
        }
    }
    m.finish(h);
    for (int k = 0; k < 4; ++k) {
        // The key is the first four hash words, each with its low byte first; the fifth word is
        // used only for the iv.
        for (int b = 0; b < 4; ++b) out.key[4 * k + b] = static_cast<uint8_t>(h[k] >> (8 * b));
    }
    return out;
}

struct ClearCase {
    std::string password;
    bool with_salt;
};

// All cases are at or above 66 bytes, where the two forms part. The 200 characters are cut to 127
// units, hence 254 + 8 = 262.
std::vector<ClearCase> long_clear_cases() {
    return {
        {std::string(33, 'x'), false},                                     // 66 bytes: the shortest affected
        {"abcdefghijklmnopqrstuvwxyz0123456789ABCD", true},                // 88 bytes
        {std::string(200, 'Q'), true},                                     // 262 bytes, several blocks a call
    };
}

void check_clear_against_model() {
    for (const ClearCase& c : long_clear_cases()) {
        const uint8_t* salt = c.with_salt ? kSalt : nullptr;
        const AesKeyIv got = derive(c.password, salt, false);
        const AesKeyIv want = model_derive_clear(c.password, salt);
        EXPECT_EQ(to_hex(got.key, 16), to_hex(want.key, 16)) << c.password.size();
        EXPECT_EQ(to_hex(got.iv, 16), to_hex(want.iv, 16)) << c.password.size();
        // The overwrite matters: the protected form gives another key.
        const AesKeyIv protected_form = derive(c.password, salt, true);
        EXPECT_NE(to_hex(got.key, 16), to_hex(protected_form.key, 16));
    }
}

TEST(KeyDerivation, ClearSwitchFollowsInPlaceOverwriteFrom66Bytes) { check_clear_against_model(); }

TEST(KeyDerivation, ClearSwitchFollowsInPlaceOverwriteFrom66BytesPortable) {
    PortableOnly portable;
    check_clear_against_model();
}

TEST(KeyDerivation, PortableEqualsFastOnProtectedVectors) {
    // derive does not look in the cache, so an earlier result from the fast path cannot stand in
    // for the portable one.
    PortableOnly portable;
    for (const DerivationVector& v : kVectors) {
        if (!v.with_salt) continue;
        const AesKeyIv got = derive(password_of(v), kSalt, true);
        EXPECT_EQ(to_hex(got.key, 16), to_hex(v.key, 16));
        EXPECT_EQ(to_hex(got.iv, 16), to_hex(v.iv, 16));
    }
}

TEST(KeyDerivation, LongPasswordHashesItsFirst127Units) {
    const std::string long_password(200, 'k');
    for (bool protect : {true, false}) {
        const AesKeyIv a = derive(long_password, kSalt, protect);
        const AesKeyIv b = derive(long_password.substr(0, 127), kSalt, protect);
        // 126 units must give another key; otherwise a limit lower than 127 would pass the two
        // equality checks as well.
        const AesKeyIv c = derive(long_password.substr(0, 126), kSalt, protect);
        EXPECT_EQ(to_hex(a.key, 16), to_hex(b.key, 16));
        EXPECT_EQ(to_hex(a.iv, 16), to_hex(b.iv, 16));
        EXPECT_NE(to_hex(a.key, 16), to_hex(c.key, 16));
    }
}

TEST(PasswordUnits, Utf8Decoding) {
    char16_t u[8];
    // "ü€𝄞": 2-, 3- and 4-byte sequences; the last becomes a surrogate pair.
    ASSERT_EQ(utf8_password_units("\xc3\xbc\xe2\x82\xac\xf0\x9d\x84\x9e", u, 8), 4u);
    EXPECT_EQ(u[0], 0x00FC);
    EXPECT_EQ(u[1], 0x20AC);
    // 0x1D11E - 0x10000 = 0xD11E: the upper ten bits, 0x34, go onto 0xD800 and the lower ten,
    // 0x11E, onto 0xDC00.
    EXPECT_EQ(u[2], 0xD834);
    EXPECT_EQ(u[3], 0xDD1E);
    // The limit counts units, also inside a pair; decoding stops at a broken sequence.
    EXPECT_EQ(utf8_password_units("a\xf0\x9d\x84\x9e", u, 2), 2u);
    EXPECT_EQ(u[1], 0xD834);
    // 0xc3 announces a second byte, and '(' is not a continuation byte, so "ab" is kept and "cd"
    // is never reached.
    EXPECT_EQ(utf8_password_units("ab\xc3(cd", u, 8), 2u);
    EXPECT_EQ(utf8_password_units("abcdef", u, 3), 3u);
}

// --- The cache ---------------------------------------------------------------
class KeyCache : public ::testing::Test {
protected:
    // The cache is shared by the whole process, so entries left by other tests could turn an
    // expected miss into a hit.
    void SetUp() override { wipe_key_cache(); }
    void TearDown() override { wipe_key_cache(); }
};

TEST_F(KeyCache, RepeatedSetKeyIsAHit) {
    const uint64_t start = key_deriver().derivations;
    AesDecryptor first, second;
    set_key(first, "hunter2", kSalt, true, false);
    EXPECT_EQ(key_deriver().derivations, start + 1);
    // A second object, so the hit can only come from the shared cache and not from the decryptor's
    // own state.
    set_key(second, "hunter2", kSalt, true, false);
    EXPECT_EQ(key_deriver().derivations, start + 1);
    EXPECT_EQ(std::memcmp(first.round_keys, second.round_keys, sizeof first.round_keys), 0);
    EXPECT_EQ(std::memcmp(first.chain, second.chain, 16), 0);
    // The cached result is the derived one.
    const AesKeyIv direct = derive("hunter2", kSalt, true);
    EXPECT_EQ(std::memcmp(second.key_iv.key, direct.key, 16), 0);
    EXPECT_EQ(std::memcmp(second.key_iv.iv, direct.iv, 16), 0);
}

TEST_F(KeyCache, SaltAndSwitchMakeFourEntriesAndTheFifthReplacesTheFirst) {
    const uint8_t other_salt[8] = {1, 2, 3, 4, 5, 6, 7, 9};
    struct Combo {
        const char* password;
        const uint8_t* salt;
        bool protect;
    };
    const Combo combos[5] = {
        {"same", nullptr, false}, {"same", kSalt, false}, {"same", nullptr, true}, {"same", kSalt, true},
        {"same", other_salt, true},
    };
    const uint64_t start = key_deriver().derivations;
    AesKeyIv out;
    for (int i = 0; i < 4; ++i) derive_key(combos[i].password, combos[i].salt, combos[i].protect, out);
    EXPECT_EQ(key_deriver().derivations, start + 4);
    for (int i = 0; i < 4; ++i) {
        const KeyCacheEntry& e = key_deriver().entries[i];
        EXPECT_STREQ(e.password, "same");
        EXPECT_EQ(e.has_salt, combos[i].salt != nullptr);
        EXPECT_EQ(e.protect_input, combos[i].protect);
    }
    for (int i = 0; i < 4; ++i) derive_key(combos[i].password, combos[i].salt, combos[i].protect, out);
    EXPECT_EQ(key_deriver().derivations, start + 4) << "all four are hits";

    derive_key(combos[4].password, combos[4].salt, combos[4].protect, out);
    EXPECT_EQ(key_deriver().derivations, start + 5);
    EXPECT_EQ(std::memcmp(key_deriver().entries[0].salt, other_salt, 8), 0);
    // After four fills the slot number had wrapped to 0; the fifth entry went there and left it at
    // 1.
    EXPECT_EQ(key_deriver().next_slot, 1u);
    // The second combination is still cached; the first has to be derived again.
    derive_key(combos[1].password, combos[1].salt, combos[1].protect, out);
    EXPECT_EQ(key_deriver().derivations, start + 5);
    // Asked for last, because storing it again takes slot 1 and drops the second combination.
    derive_key(combos[0].password, combos[0].salt, combos[0].protect, out);
    EXPECT_EQ(key_deriver().derivations, start + 6);
}

TEST_F(KeyCache, PasswordsMatchByExactBytes) {
    AesKeyIv a, b;
    derive_key("Secret", kSalt, true, a);
    const uint64_t after_first = key_deriver().derivations;
    derive_key("secret", kSalt, true, b);
    derive_key("Secret ", kSalt, true, b);
    // Letter case and a trailing space both count, so each of the two calls is a miss.
    EXPECT_EQ(key_deriver().derivations, after_first + 2);
}

TEST_F(KeyCache, PasswordsTooLongForAnEntryAreNotCached) {
    // An entry holds 127 bytes; a longer password must not be matched by a
    // stored prefix of it, so it is derived every time.
    const std::string long_password(150, 'z');
    AesKeyIv a, b;
    const uint64_t start = key_deriver().derivations;
    derive_key(long_password.c_str(), kSalt, true, a);
    derive_key(long_password.c_str(), kSalt, true, b);
    EXPECT_EQ(key_deriver().derivations, start + 2);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    // Still empty: nothing was stored, not even a cut-off password.
    EXPECT_EQ(key_deriver().entries[0].password[0], 0);
}

TEST_F(KeyCache, WipeClearsEveryEntry) {
    AesKeyIv out;
    derive_key("to be wiped", kSalt, true, out);
    wipe_key_cache();
    const KeyDeriver& d = key_deriver();
    const uint8_t* p = reinterpret_cast<const uint8_t*>(d.entries);
    // Goes over the raw bytes of the whole array, so a leftover in any field counts, including
    // bytes behind a password's terminator.
    for (size_t i = 0; i < sizeof d.entries; ++i) ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(d.next_slot, 0u);
}

}  // namespace
}  // namespace mv
