// AES-128 encryption in CBC mode for our packer: the mirror of the module's
// AesDecryptor, with the same key derivation and cache, so whatever the
// packer encrypts (entry data with its per-entry salt, padded block headers
// with theirs) the module decrypts with the same password.
#pragma once
#include <cstddef>
#include <cstdint>

#include "crypt/aes_tables.h"
#include "crypt/key_deriver.h"

namespace mv {

struct AesEncryptor {
    AesEncryptor() = default;
    ~AesEncryptor();  // wipes the key material
    AesEncryptor(const AesEncryptor&) = delete;
    AesEncryptor& operator=(const AesEncryptor&) = delete;

    uint8_t chain[16] = {};                       // previous cipher block (the IV at start)
    uint32_t round_keys[kAesRoundKeyWords] = {};  // standard expansion
};

// Bytes a plain text of size bytes takes once padded to whole cipher blocks.
inline size_t cipher_size(size_t size) { return (size + 15) & ~size_t(15); }

// Starts a new chain with a key and vector given directly.
void load_encryption_key(AesEncryptor& aes, const uint8_t key[16], const uint8_t iv[16]);

// Derives key and vector exactly as the module does (derive_key: password in
// the narrow form, salt of kSaltSize bytes or nullptr, protect_input true for
// data of unpack version 36 and for headers of archives whose encryption
// version is 36) and starts a new chain. False, and nothing set, for an empty
// password, which the module never derives.
bool set_encryption_key(AesEncryptor& aes, const char* password, const uint8_t* salt, bool protect_input);

// Encrypts in place the whole blocks among the first length bytes and returns
// their size; a shorter tail stays as it is (pad with cipher_size first). The
// chain carries over to the next call.
int64_t encrypt(AesEncryptor& aes, uint8_t* buffer, int64_t length);

// One call for a whole buffer: derive, then encrypt length bytes, which must
// be a multiple of 16. False (buffer unchanged) for an empty password or a
// length that is not.
bool encrypt_with_password(const char* password, const uint8_t* salt, bool protect_input, uint8_t* buffer,
                           size_t length);

// The two implementations behind encrypt, for tests and benchmarks.
void aes_cbc_encrypt_portable(const uint32_t round_keys[kAesRoundKeyWords], uint8_t chain[16], uint8_t* data,
                              size_t blocks);
#if defined(__i386__) || defined(__x86_64__)
void aes_cbc_encrypt_aesni(const uint32_t round_keys[kAesRoundKeyWords], uint8_t chain[16], uint8_t* data,
                           size_t blocks);
#endif

}  // namespace mv
