// AES-128 CBC encryption for the packer. The tables and the key expansion
// are the ones of crypt/ (aes_tables.h); the forward round is four 32-bit
// lookups per column, or AES-NI when the processor has it. CBC encryption is
// a chain (each block needs the cipher of the one before), so unlike the
// decryptor it runs one block at a time.
#include "pack/aes_encryptor.h"
#include "common/byte_order.h"

#include <cstring>

#include "common/cpu_features.h"
#include "crypt/secure_wipe.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mv {
namespace {

// One block in place: key 0, nine table rounds with keys 1..9, the last round
// with the S-box and key 10. Column c of the next state takes row r from
// column c + r (ShiftRows).
void encrypt_block(const AesTables& t, const uint32_t* rk, uint8_t block[16]) {
    const uint32_t(&e0)[256] = t.forward[0];
    const uint32_t(&e1)[256] = t.forward[1];
    const uint32_t(&e2)[256] = t.forward[2];
    const uint32_t(&e3)[256] = t.forward[3];
    uint32_t s0 = load_le32(block) ^ rk[0];
    uint32_t s1 = load_le32(block + 4) ^ rk[1];
    uint32_t s2 = load_le32(block + 8) ^ rk[2];
    uint32_t s3 = load_le32(block + 12) ^ rk[3];
    for (int r = 1; r <= 9; ++r) {
        const uint32_t* k = rk + 4 * r;
        const uint32_t t0 = e0[s0 & 0xFF] ^ e1[(s1 >> 8) & 0xFF] ^ e2[(s2 >> 16) & 0xFF] ^ e3[s3 >> 24] ^ k[0];
        const uint32_t t1 = e0[s1 & 0xFF] ^ e1[(s2 >> 8) & 0xFF] ^ e2[(s3 >> 16) & 0xFF] ^ e3[s0 >> 24] ^ k[1];
        const uint32_t t2 = e0[s2 & 0xFF] ^ e1[(s3 >> 8) & 0xFF] ^ e2[(s0 >> 16) & 0xFF] ^ e3[s1 >> 24] ^ k[2];
        const uint32_t t3 = e0[s3 & 0xFF] ^ e1[(s0 >> 8) & 0xFF] ^ e2[(s1 >> 16) & 0xFF] ^ e3[s2 >> 24] ^ k[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    const uint8_t* sb = t.sbox;
    auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return uint32_t(sb[a & 0xFF]) | (uint32_t(sb[(b >> 8) & 0xFF]) << 8) | (uint32_t(sb[(c >> 16) & 0xFF]) << 16) |
               (uint32_t(sb[d >> 24]) << 24);
    };
    store_le32(block, last(s0, s1, s2, s3) ^ rk[40]);
    store_le32(block + 4, last(s1, s2, s3, s0) ^ rk[41]);
    store_le32(block + 8, last(s2, s3, s0, s1) ^ rk[42]);
    store_le32(block + 12, last(s3, s0, s1, s2) ^ rk[43]);
}

}  // namespace

AesEncryptor::~AesEncryptor() {
    secure_wipe(chain, sizeof chain);
    secure_wipe(round_keys, sizeof round_keys);
}

void load_encryption_key(AesEncryptor& aes, const uint8_t key[16], const uint8_t iv[16]) {
    std::memcpy(aes.chain, iv, 16);
    aes_expand_key(key, aes.round_keys);
}

bool set_encryption_key(AesEncryptor& aes, const char* password, const uint8_t* salt, bool protect_input) {
    if (password == nullptr || password[0] == 0) return false;
    // Every entry has a fresh salt, so the process-wide key cache would never
    // hit; it is also not safe to fill from several packing threads at once.
    AesKeyIv key_iv;
    derive_key_uncached(password, salt, protect_input, key_iv);
    load_encryption_key(aes, key_iv.key, key_iv.iv);
    secure_wipe(&key_iv, sizeof key_iv);
    return true;
}

void aes_cbc_encrypt_portable(const uint32_t round_keys[kAesRoundKeyWords], uint8_t chain[16], uint8_t* data,
                              size_t blocks) {
    const AesTables& t = aes_tables();
    for (size_t b = 0; b < blocks; ++b, data += 16) {
        for (int k = 0; k < 16; ++k) data[k] = static_cast<uint8_t>(data[k] ^ chain[k]);
        encrypt_block(t, round_keys, data);
        std::memcpy(chain, data, 16);
    }
}

#if defined(__i386__) || defined(__x86_64__)
#if defined(__i386__)
__attribute__((target("aes,sse4.1,ssse3"), force_align_arg_pointer))
#else
__attribute__((target("aes,sse4.1,ssse3")))
#endif
void aes_cbc_encrypt_aesni(const uint32_t round_keys[kAesRoundKeyWords], uint8_t chain[16], uint8_t* data,
                           size_t blocks) {
    __m128i k[11];
    for (int r = 0; r < 11; ++r) k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(round_keys + 4 * r));
    __m128i state = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain));
    __m128i* p = reinterpret_cast<__m128i*>(data);
    for (size_t b = 0; b < blocks; ++b, ++p) {
        state = _mm_xor_si128(_mm_xor_si128(_mm_loadu_si128(p), state), k[0]);
        for (int r = 1; r <= 9; ++r) state = _mm_aesenc_si128(state, k[r]);
        state = _mm_aesenclast_si128(state, k[10]);
        _mm_storeu_si128(p, state);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), state);
}
#endif

int64_t encrypt(AesEncryptor& aes, uint8_t* buffer, int64_t length) {
    if (buffer == nullptr || length <= 0) return 0;
    const int64_t whole = length & ~int64_t(15);
    const size_t blocks = static_cast<size_t>(whole / 16);
    if (blocks == 0) return 0;
#if defined(__i386__) || defined(__x86_64__)
    if (crypto_features().aes) {
        aes_cbc_encrypt_aesni(aes.round_keys, aes.chain, buffer, blocks);
        return whole;
    }
#endif
    aes_cbc_encrypt_portable(aes.round_keys, aes.chain, buffer, blocks);
    return whole;
}

bool encrypt_with_password(const char* password, const uint8_t* salt, bool protect_input, uint8_t* buffer,
                           size_t length) {
    if (length % 16 != 0) return false;
    AesEncryptor aes;
    if (!set_encryption_key(aes, password, salt, protect_input)) return false;
    encrypt(aes, buffer, static_cast<int64_t>(length));
    return true;
}

}  // namespace mv
