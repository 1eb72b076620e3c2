// The key derivation and its cache (see the header). The rounds go through
// sha1_update exactly as the format defines them, including the older
// scheme's in-place overwrite of the hashed buffer (protect_input clear, 66
// bytes or more), which makes later rounds hash changed bytes.
#include "crypt/key_deriver.h"

#include <cstring>

#include "crypt/password_units.h"
#include "crypt/secure_wipe.h"
#include "crypt/sha1.h"
#include "crypt/zero_storage.h"

namespace mv {
namespace {

MV_ZERO_STORAGE KeyDeriver g_deriver;  // zero-initialised: four unused entries, next slot 0

// An unused slot has an empty password and never matches, so a zeroed cache always misses.
// Comparing has_salt first keeps an all-zero salt apart from no salt, and memcmp then runs only
// when both sides have one.
bool entry_matches(const KeyCacheEntry& e, const char* password, const uint8_t* salt, bool protect_input) {
    if (e.password[0] == 0 || std::strcmp(e.password, password) != 0) return false;
    if (e.has_salt != (salt != nullptr)) return false;
    if (salt != nullptr && std::memcmp(e.salt, salt, kSaltSize) != 0) return false;
    return e.protect_input == protect_input;
}

}  // namespace

KeyDeriver& key_deriver() { return g_deriver; }

void derive_key_uncached(const char* password, const uint8_t* salt, bool protect_input, AesKeyIv& out) {
    if (password == nullptr) password = "";
    char16_t units[kMaxPasswordUnits];
    const size_t unit_count = password_converter()(password, units, kMaxPasswordUnits);

    // D: the units as little-endian byte pairs, then the salt.
    uint8_t data[2 * kMaxPasswordUnits + kSaltSize];
    // Ten ASCII characters and a salt give 2 * 10 + 8 = 28 bytes; the largest case, 2 * 127 + 8 =
    // 262, just fills data.
    size_t length = 0;
    for (size_t k = 0; k < unit_count; ++k) {
        data[length++] = static_cast<uint8_t>(units[k] & 0xFF);
        data[length++] = static_cast<uint8_t>(units[k] >> 8);
    }
    if (salt != nullptr) {
        std::memcpy(data + length, salt, kSaltSize);
        length += kSaltSize;
    }

    // One context runs through all the rounds, so each round extends the same message instead of
    // hashing the previous digest.
    Sha1 ctx;
    sha1_init(ctx);
    Sha1Digest digest;
    for (uint32_t i = 0; i < kDerivationRounds; ++i) {
        sha1_update(ctx, data, length, protect_input);
        uint8_t round[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
        sha1_update(ctx, round, 3, protect_input);
        // True sixteen times, starting at i = 0: round 0 fills iv[0], round 16384 fills iv[1] and
        // round 245760 fills iv[15].
        if (i % (kDerivationRounds / 16) == 0) {
            // sha1_final pads and then wipes its context, so it gets a copy and the running hash
            // goes on undisturbed.
            Sha1 copy = ctx;
            sha1_final(copy, digest, protect_input);
            out.iv[i / (kDerivationRounds / 16)] = static_cast<uint8_t>(digest.h[4]);
        }
    }
    sha1_final(ctx, digest, protect_input);
    // An h[0] of 0x67452301 gives key bytes 01 23 45 67; h[4] takes no part in the key.
    for (int k = 0; k < 4; ++k) {
        for (int b = 0; b < 4; ++b) out.key[4 * k + b] = static_cast<uint8_t>(digest.h[k] >> (8 * b));
    }

    secure_wipe(units, sizeof units);
    secure_wipe(data, sizeof data);
    secure_wipe(&digest, sizeof digest);
    ++g_deriver.derivations;
}

void derive_key(const char* password, const uint8_t* salt, bool protect_input, AesKeyIv& out) {
    if (password == nullptr) password = "";
    const size_t password_length = std::strlen(password);
    // Counted in bytes, not units, so that the password and its terminator fit the 128-byte field
    // of an entry.
    const bool cacheable = password_length > 0 && password_length <= kMaxPasswordUnits;
    if (cacheable) {
        for (const KeyCacheEntry& e : g_deriver.entries) {
            if (entry_matches(e, password, salt, protect_input)) {
                out = e.key_iv;
                return;
            }
        }
    }
    derive_key_uncached(password, salt, protect_input, out);
    if (!cacheable) return;

    KeyCacheEntry& e = g_deriver.entries[g_deriver.next_slot];
    std::memcpy(e.password, password, password_length + 1);
    e.has_salt = salt != nullptr;
    if (salt != nullptr) {
        std::memcpy(e.salt, salt, kSaltSize);
    } else {
        std::memset(e.salt, 0, kSaltSize);
    }
    e.protect_input = protect_input;
    e.key_iv = out;
    // Reached only after a miss, so hits do not change the order: the oldest entry is replaced
    // first, even if it was just used.
    g_deriver.next_slot = (g_deriver.next_slot + 1) % kKeyCacheEntries;
}

// Zeroed passwords mark all four slots unused; the derivations count is kept.
void wipe_key_cache() {
    secure_wipe(g_deriver.entries, sizeof g_deriver.entries);
    g_deriver.next_slot = 0;
}

}  // namespace mv
