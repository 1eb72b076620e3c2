// Password + salt -> AES-128 key and initial vector: 262,144 rounds of SHA-1
// over the password's UTF-16 bytes (and the salt) followed by a 3-byte round
// number; the vector takes one byte of h4 every 16,384 rounds, the key is
// h0..h3 of the final digest, least significant byte first.
// The result is kept in a process-wide cache of four entries, replaced
// round-robin, so the many entries and headers of one archive that share a
// password and salt pay for one derivation.
#pragma once
#include <cstddef>
#include <cstdint>

namespace mv {

inline constexpr size_t kSaltSize = 8;
inline constexpr size_t kAesKeySize = 16;
inline constexpr size_t kMaxPasswordUnits = 127;  // UTF-16 units hashed at most
inline constexpr uint32_t kDerivationRounds = 0x40000;
inline constexpr int kKeyCacheEntries = 4;

struct AesKeyIv {
    uint8_t key[kAesKeySize];
    uint8_t iv[kAesKeySize];
};

struct KeyCacheEntry {
    char password[kMaxPasswordUnits + 1];  // narrow form; empty = unused slot
    bool has_salt;
    uint8_t salt[kSaltSize];
    bool protect_input;
    AesKeyIv key_iv;
};

struct KeyDeriver {
    KeyCacheEntry entries[kKeyCacheEntries];
    uint32_t next_slot;      // 0..3, the entry the next derivation fills
    uint64_t derivations;    // full derivations run so far (cache misses)
};

// The process-wide deriver and its cache.
KeyDeriver& key_deriver();

// Key and vector for a narrow password, salt (kSaltSize bytes) or nullptr, and
// the SHA-1 protect_input switch; from the cache when an entry matches all
// four. An empty password is derived but never cached (an empty entry is an
// unused one), and so is a password longer than the 127 bytes an entry holds.
void derive_key(const char* password, const uint8_t* salt, bool protect_input, AesKeyIv& out);

// The iterated hashing alone, without the cache.
void derive_key_uncached(const char* password, const uint8_t* salt, bool protect_input, AesKeyIv& out);

// Overwrites every cache entry with zeros and starts the round-robin at
// slot 0 again. Called at exit with the password wipe.
void wipe_key_cache();

}  // namespace mv
