// AES-128 decryption in CBC mode, in place, for encrypted entry data and
// encrypted block headers. Only whole 16-byte blocks are decrypted; the chain
// carries over from one decrypt call to the next until the next set_key, so a
// stream read in pieces decrypts exactly like one buffer.
#pragma once
#include <cstdint>

#include "crypt/aes_tables.h"
#include "crypt/key_deriver.h"

namespace mv {

struct AesDecryptor {
    AesDecryptor();   // builds the AES tables when they are still empty
    ~AesDecryptor();  // wipes the key material
    AesDecryptor(const AesDecryptor&) = delete;
    AesDecryptor& operator=(const AesDecryptor&) = delete;

    bool decrypt_mode = true;                // the only mode there is
    uint8_t chain[16] = {};                  // previous cipher block (the IV at start)
    uint32_t round_keys[kAesRoundKeyWords] = {};  // converted for decryption
    AesKeyIv key_iv = {};                    // as last derived or taken from the cache
};

// Nothing happens when password is empty or skip is set. Otherwise the key and
// vector come from derive_key (salt: kSaltSize bytes or nullptr) and the
// decryptor starts a new chain with them.
void set_key(AesDecryptor& aes, const char* password, const uint8_t* salt, bool protect_input, bool skip);

// Starts a new chain with a key and vector given directly.
void load_key(AesDecryptor& aes, const uint8_t key[16], const uint8_t iv[16]);

// Decrypts in place the whole blocks among the first length bytes and returns
// their size (length rounded down to a multiple of 16); a shorter tail stays
// as it is. Returns 0 and changes nothing for a null buffer or length <= 0.
int64_t decrypt(AesDecryptor& aes, uint8_t* buffer, int64_t length);

// The two implementations behind decrypt, for tests and benchmarks: blocks of
// 16 bytes in place, chain updated.
void aes_cbc_decrypt_portable(const uint32_t round_keys[kAesRoundKeyWords], uint8_t chain[16], uint8_t* data,
                              size_t blocks);
#if defined(__i386__) || defined(__x86_64__)
// AES-NI (only call when crypto_features().aes).
void aes_cbc_decrypt_aesni(const uint32_t round_keys[kAesRoundKeyWords], uint8_t chain[16], uint8_t* data,
                           size_t blocks);
#endif

}  // namespace mv
