// AES-128 CBC decryption with AES-NI. CBC decryption has no chain between the
// block ciphers (each plain block needs only its own and the previous cipher
// block), so eight blocks (four on 32-bit x86, which has eight vector
// registers) go through the rounds together and the instruction latency is
// hidden. Compiled for AES-NI per function (target attribute) and called only
// when cpuid reports it, so the module still runs on older processors.
#include "crypt/aes_decryptor.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

namespace mv {

#if defined(__i386__)
#define MV_AES_ENTRY __attribute__((target("aes,sse4.1,ssse3"), force_align_arg_pointer))
inline constexpr size_t kLanes = 4;
#else
#define MV_AES_ENTRY __attribute__((target("aes,sse4.1,ssse3")))
inline constexpr size_t kLanes = 8;
#endif

MV_AES_ENTRY void aes_cbc_decrypt_aesni(const uint32_t round_keys[kAesRoundKeyWords], uint8_t chain[16],
                                        uint8_t* data, size_t blocks) {
    __m128i k[11];
    for (int r = 0; r < 11; ++r) k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(round_keys + 4 * r));
    __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain));
    __m128i* p = reinterpret_cast<__m128i*>(data);

    while (blocks >= kLanes) {
        __m128i c[kLanes];
        __m128i s[kLanes];
#pragma GCC unroll 8
        for (size_t i = 0; i < kLanes; ++i) {
            c[i] = _mm_loadu_si128(p + i);
            s[i] = _mm_xor_si128(c[i], k[10]);
        }
#pragma GCC unroll 9
        for (int r = 9; r >= 1; --r) {
#pragma GCC unroll 8
            for (size_t i = 0; i < kLanes; ++i) s[i] = _mm_aesdec_si128(s[i], k[r]);
        }
#pragma GCC unroll 8
        for (size_t i = 0; i < kLanes; ++i) s[i] = _mm_aesdeclast_si128(s[i], k[0]);
        _mm_storeu_si128(p, _mm_xor_si128(s[0], prev));
#pragma GCC unroll 8
        for (size_t i = 1; i < kLanes; ++i) _mm_storeu_si128(p + i, _mm_xor_si128(s[i], c[i - 1]));
        prev = c[kLanes - 1];
        p += kLanes;
        blocks -= kLanes;
    }
    while (blocks > 0) {
        const __m128i c = _mm_loadu_si128(p);
        __m128i s = _mm_xor_si128(c, k[10]);
        for (int r = 9; r >= 1; --r) s = _mm_aesdec_si128(s, k[r]);
        s = _mm_aesdeclast_si128(s, k[0]);
        _mm_storeu_si128(p, _mm_xor_si128(s, prev));
        prev = c;
        ++p;
        --blocks;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), prev);
}

}  // namespace mv

#endif
