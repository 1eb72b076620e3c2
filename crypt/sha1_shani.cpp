// SHA-1 compression with the x86 SHA extensions: four rounds per instruction,
// about 4x the portable code. Compiled for those instructions per function
// (target attribute), so the rest of the program, and the 32-bit Windows
// module, still run on processors without them; callers check
// crypto_features().sha first. Same chaining words as the portable code.
#include "crypt/sha1.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

namespace mv {

#if defined(__i386__)
#define MV_SIMD_ENTRY __attribute__((target("sha,sse4.1,ssse3"), force_align_arg_pointer))
#else
#define MV_SIMD_ENTRY __attribute__((target("sha,sse4.1,ssse3")))
#endif

MV_SIMD_ENTRY void sha1_compress_shani(uint32_t state[5], const uint8_t* data, size_t count) {
    const __m128i byte_swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    abcd = _mm_shuffle_epi32(abcd, 0x1B);

    while (count-- > 0) {
        const __m128i abcd_save = abcd;
        const __m128i e0_save = e0;
        __m128i e1;
        __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 0)), byte_swap);
        __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16)), byte_swap);
        __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 32)), byte_swap);
        __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 48)), byte_swap);

        // Rounds 0-3
        e0 = _mm_add_epi32(e0, m0);
        e1 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
        // Rounds 4-7
        e1 = _mm_sha1nexte_epu32(e1, m1);
        e0 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);
        m0 = _mm_sha1msg1_epu32(m0, m1);
        // Rounds 8-11
        e0 = _mm_sha1nexte_epu32(e0, m2);
        e1 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
        m1 = _mm_sha1msg1_epu32(m1, m2);
        m0 = _mm_xor_si128(m0, m2);

// Four rounds with function f while the schedule advances: x is the word group
// used now, y the one completed next, z and w the ones being prepared.
#define MV_SHA1_STEP(ea, eb, x, y, z, w, f)  \
    ea = _mm_sha1nexte_epu32(ea, x);         \
    eb = abcd;                               \
    y = _mm_sha1msg2_epu32(y, x);            \
    abcd = _mm_sha1rnds4_epu32(abcd, ea, f); \
    z = _mm_sha1msg1_epu32(z, x);            \
    w = _mm_xor_si128(w, x);

        // Rounds 12-15
        e1 = _mm_sha1nexte_epu32(e1, m3);
        e0 = abcd;
        m0 = _mm_sha1msg2_epu32(m0, m3);
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);
        m2 = _mm_sha1msg1_epu32(m2, m3);
        m1 = _mm_xor_si128(m1, m3);

        MV_SHA1_STEP(e0, e1, m0, m1, m3, m2, 0)  // 16-19
        MV_SHA1_STEP(e1, e0, m1, m2, m0, m3, 1)  // 20-23
        MV_SHA1_STEP(e0, e1, m2, m3, m1, m0, 1)  // 24-27
        MV_SHA1_STEP(e1, e0, m3, m0, m2, m1, 1)  // 28-31
        MV_SHA1_STEP(e0, e1, m0, m1, m3, m2, 1)  // 32-35
        MV_SHA1_STEP(e1, e0, m1, m2, m0, m3, 1)  // 36-39
        MV_SHA1_STEP(e0, e1, m2, m3, m1, m0, 2)  // 40-43
        MV_SHA1_STEP(e1, e0, m3, m0, m2, m1, 2)  // 44-47
        MV_SHA1_STEP(e0, e1, m0, m1, m3, m2, 2)  // 48-51
        MV_SHA1_STEP(e1, e0, m1, m2, m0, m3, 2)  // 52-55
        MV_SHA1_STEP(e0, e1, m2, m3, m1, m0, 2)  // 56-59
        MV_SHA1_STEP(e1, e0, m3, m0, m2, m1, 3)  // 60-63
        MV_SHA1_STEP(e0, e1, m0, m1, m3, m2, 3)  // 64-67
#undef MV_SHA1_STEP

        // Rounds 68-71
        e1 = _mm_sha1nexte_epu32(e1, m1);
        e0 = abcd;
        m2 = _mm_sha1msg2_epu32(m2, m1);
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);
        m3 = _mm_xor_si128(m3, m1);
        // Rounds 72-75
        e0 = _mm_sha1nexte_epu32(e0, m2);
        e1 = abcd;
        m3 = _mm_sha1msg2_epu32(m3, m2);
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 3);
        // Rounds 76-79
        e1 = _mm_sha1nexte_epu32(e1, m3);
        e0 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);

        e0 = _mm_sha1nexte_epu32(e0, e0_save);
        abcd = _mm_add_epi32(abcd, abcd_save);
        data += 64;
    }

    abcd = _mm_shuffle_epi32(abcd, 0x1B);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), abcd);
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

}  // namespace mv

#endif
