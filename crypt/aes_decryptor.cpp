// AES-128 CBC decryption: the equivalent inverse cipher with 32-bit table
// lookups (four per column and round) as the portable path, AES-NI when the
// processor has it (aes_decrypt_aesni.cpp). Both use the same converted round
// keys and give the same bytes.
#include "crypt/aes_decryptor.h"
#include "common/byte_order.h"

#include <cstring>

#include "common/cpu_features.h"
#include "crypt/secure_wipe.h"

namespace mv {
namespace {

// One block: round key 10, nine table rounds with keys 9..1, the last round
// with the inverse S-box and key 0. Column c of the next state takes row r
// from column c - r (InvShiftRows).
void decrypt_block(const AesTables& t, const uint32_t* rk, const uint8_t in[16], uint8_t out[16]) {
    const uint32_t(&d0)[256] = t.inverse[0];
    const uint32_t(&d1)[256] = t.inverse[1];
    const uint32_t(&d2)[256] = t.inverse[2];
    const uint32_t(&d3)[256] = t.inverse[3];
    // Each word is one column with row 0 in its low byte, so the four words of round key 10 are
    // XORed in column by column.
    uint32_t s0 = load_le32(in) ^ rk[40];
    uint32_t s1 = load_le32(in + 4) ^ rk[41];
    uint32_t s2 = load_le32(in + 8) ^ rk[42];
    uint32_t s3 = load_le32(in + 12) ^ rk[43];
    for (int r = 9; r >= 1; --r) {
        const uint32_t* k = rk + 4 * r;
        // Column 0 takes row 0 from s0, row 1 from s3 (0 - 1 wraps to 3), row 2 from s2 and row 3
        // from s1. The results go to temporaries because all four old columns are still needed
        // until t3 is done.
        const uint32_t t0 = d0[s0 & 0xFF] ^ d1[(s3 >> 8) & 0xFF] ^ d2[(s2 >> 16) & 0xFF] ^ d3[s1 >> 24] ^ k[0];
        const uint32_t t1 = d0[s1 & 0xFF] ^ d1[(s0 >> 8) & 0xFF] ^ d2[(s3 >> 16) & 0xFF] ^ d3[s2 >> 24] ^ k[1];
        const uint32_t t2 = d0[s2 & 0xFF] ^ d1[(s1 >> 8) & 0xFF] ^ d2[(s0 >> 16) & 0xFF] ^ d3[s3 >> 24] ^ k[2];
        const uint32_t t3 = d0[s3 & 0xFF] ^ d1[(s2 >> 8) & 0xFF] ^ d2[(s1 >> 16) & 0xFF] ^ d3[s0 >> 24] ^ k[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    const uint8_t* is = t.inv_sbox;
    // The last round has no InvMixColumns, so the tables cannot serve it: plain inverse S-box
    // bytes are put back at their row positions. The arguments supply rows 0 to 3, in the same
    // column order as in the table rounds.
    auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return uint32_t(is[a & 0xFF]) | (uint32_t(is[(b >> 8) & 0xFF]) << 8) | (uint32_t(is[(c >> 16) & 0xFF]) << 16) |
               (uint32_t(is[d >> 24]) << 24);
    };
    store_le32(out, last(s0, s3, s2, s1) ^ rk[0]);
    store_le32(out + 4, last(s1, s0, s3, s2) ^ rk[1]);
    store_le32(out + 8, last(s2, s1, s0, s3) ^ rk[2]);
    store_le32(out + 12, last(s3, s2, s1, s0) ^ rk[3]);
}

}  // namespace

AesDecryptor::AesDecryptor() {
    // Key expansion needs the S-box even when AES-NI later does the decryption.
    if (aes_table_storage().sbox[0] == 0) build_aes_tables();
}

AesDecryptor::~AesDecryptor() {
    secure_wipe(chain, sizeof chain);
    secure_wipe(round_keys, sizeof round_keys);
    secure_wipe(&key_iv, sizeof key_iv);
}

void load_key(AesDecryptor& aes, const uint8_t key[16], const uint8_t iv[16]) {
    // set_key passes the decryptor's own key_iv arrays, and memcpy must not be given overlapping
    // source and destination, so a copy onto itself is skipped.
    if (&aes.key_iv.key[0] != key) std::memcpy(aes.key_iv.key, key, 16);
    if (&aes.key_iv.iv[0] != iv) std::memcpy(aes.key_iv.iv, iv, 16);
    aes.decrypt_mode = true;
    // The first plain block is XORed with the vector exactly as later ones are with the previous
    // cipher block, so the vector simply starts as the chain.
    std::memcpy(aes.chain, iv, 16);
    aes_expand_key(key, aes.round_keys);
    // Conversion comes after the complete expansion, because each expanded word is computed from
    // earlier unconverted ones.
    aes_convert_for_decryption(aes.round_keys, aes.round_keys);
}

void set_key(AesDecryptor& aes, const char* password, const uint8_t* salt, bool protect_input, bool skip) {
    // An early return leaves the previous key and the running chain in force.
    if (skip || password == nullptr || password[0] == 0) return;
    derive_key(password, salt, protect_input, aes.key_iv);
    load_key(aes, aes.key_iv.key, aes.key_iv.iv);
}

void aes_cbc_decrypt_portable(const uint32_t round_keys[kAesRoundKeyWords], uint8_t chain[16], uint8_t* data,
                              size_t blocks) {
    const AesTables& t = aes_tables();
    uint8_t cipher[16];
    uint8_t plain[16];
    for (size_t b = 0; b < blocks; ++b, data += 16) {
        // Decryption is in place, so the cipher block is saved before it is overwritten; it
        // becomes the chain for the next block or the next call.
        std::memcpy(cipher, data, 16);
        decrypt_block(t, round_keys, cipher, plain);
        for (int k = 0; k < 16; ++k) data[k] = static_cast<uint8_t>(plain[k] ^ chain[k]);
        std::memcpy(chain, cipher, 16);
    }
    secure_wipe(plain, sizeof plain);
}

int64_t decrypt(AesDecryptor& aes, uint8_t* buffer, int64_t length) {
    if (buffer == nullptr || length <= 0) return 0;
    // Clearing the low four bits rounds down: 37 bytes give 32, two blocks, and the last 5 bytes
    // stay encrypted. With 15 bytes nothing is decrypted and the chain does not move.
    const int64_t whole = length & ~int64_t(15);
    const size_t blocks = static_cast<size_t>(whole / 16);
    if (blocks == 0) return 0;
#if defined(__i386__) || defined(__x86_64__)
    // Both paths take the same round keys and leave the same chain. The AES-NI function is
    // declared for x86 only, hence the surrounding condition.
    if (crypto_features().aes) {
        aes_cbc_decrypt_aesni(aes.round_keys, aes.chain, buffer, blocks);
        return whole;
    }
#endif
    aes_cbc_decrypt_portable(aes.round_keys, aes.chain, buffer, blocks);
    return whole;
}

}  // namespace mv
