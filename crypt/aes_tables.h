// AES-128 tables, computed at run time from GF(2^8) arithmetic (polynomial
// 0x11B, generator 3) instead of being stored in the program, and the key
// schedule. Words hold a column of the state with row 0 in the low byte, so a
// little-endian load of 4 input bytes is one column. Shared by the
// decryptor here and the encryptor of our packer.
#pragma once
#include <cstdint>

namespace mv {

inline constexpr int kAesRoundKeyWords = 44;  // 11 round keys of 4 words

struct AesTables {
    uint8_t sbox[256];
    uint8_t inv_sbox[256];
    uint8_t rcon[30];
    uint32_t forward[4][256];   // SubBytes + MixColumns, one table per row
    uint32_t inverse[4][256];   // InvSubBytes + InvMixColumns
    uint32_t inv_mix[4][256];   // InvMixColumns of one byte (round key conversion)
};

// The process-wide tables; filled by build_aes_tables.
AesTables& aes_table_storage();

// Computes every table. Run when the S-box is still empty (entry 0 is 0x63
// once built, never 0).
void build_aes_tables();

// The tables, built first if needed.
const AesTables& aes_tables();

// The 44 words of the standard AES-128 key expansion.
void aes_expand_key(const uint8_t key[16], uint32_t round_keys[kAesRoundKeyWords]);

// Round keys 1..9 through InvMixColumns (the equivalent inverse cipher);
// 0 and 10 unchanged. In and out may be the same array.
void aes_convert_for_decryption(const uint32_t in[kAesRoundKeyWords], uint32_t out[kAesRoundKeyWords]);

}  // namespace mv
