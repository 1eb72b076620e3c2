// CRC-32 by carry-less multiplication ("folding"). The input is seen as one
// long polynomial over GF(2); four 128-bit accumulators each run 64 bytes
// apart, and one step replaces an accumulator A (followed 512 bits later by
// the data block B) with A*x^512 mod P + B, computed as two 64x64-bit
// carry-less products with constants x^n mod P. At the end the accumulators
// are folded into one 128-bit value that has the same CRC as everything read
// so far; the table form finishes that value and the last few bytes. Compiled
// for PCLMULQDQ per function (target attribute) and called only when the
// processor probe reports it, so the module still runs on processors without it.
#include "common/crc32.h"

#include "common/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

namespace mv {
namespace {

#if defined(__i386__)
// The 32-bit Windows stack is only 4-byte aligned; vector spills need 16.
#define MV_CLMUL_ENTRY __attribute__((target("pclmul,sse4.1"), force_align_arg_pointer))
#else
#define MV_CLMUL_ENTRY __attribute__((target("pclmul,sse4.1")))
#endif

// x^n mod P as a 64-bit lane of the reflected order, in which bit 63-d holds
// the coefficient of x^d. The multiplication of two reflected lanes yields the
// product times x, so callers ask for one power less than the distance.
constexpr uint64_t x_pow_mod(unsigned n) {
    uint32_t r = 1;  // normal order: bit d holds x^d; P = x^32 + 0x04C11DB7
    for (unsigned i = 0; i < n; ++i) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    uint64_t lane = 0;
    for (unsigned d = 0; d < 32; ++d) {
        if ((r >> d) & 1) lane |= uint64_t{1} << (63 - d);
    }
    return lane;
}

// Folding an accumulator over `bits`: its first (low-lane) half moves by
// bits + 64, its second half by bits.
constexpr uint64_t kFold512Low = x_pow_mod(512 + 64 - 1);
constexpr uint64_t kFold512High = x_pow_mod(512 - 1);
constexpr uint64_t kFold128Low = x_pow_mod(128 + 64 - 1);
constexpr uint64_t kFold128High = x_pow_mod(128 - 1);

MV_CLMUL_ENTRY inline __m128i fold(__m128i a, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11));
}

MV_CLMUL_ENTRY inline __m128i load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

bool crc32_clmul_supported() { return detected_cpu_features().clmul; }

MV_CLMUL_ENTRY uint32_t crc32_update_clmul(uint32_t crc, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (size < 64) return crc32_update_slicing(crc, p, size);

    // The running CRC enters as the first 32 bits of the message.
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x1 = load(p + 16);
    __m128i x2 = load(p + 32);
    __m128i x3 = load(p + 48);
    p += 64;
    size -= 64;

    const __m128i k512 = _mm_set_epi64x(static_cast<int64_t>(kFold512High), static_cast<int64_t>(kFold512Low));
    while (size >= 64) {
        x0 = _mm_xor_si128(fold(x0, k512), load(p));
        x1 = _mm_xor_si128(fold(x1, k512), load(p + 16));
        x2 = _mm_xor_si128(fold(x2, k512), load(p + 32));
        x3 = _mm_xor_si128(fold(x3, k512), load(p + 48));
        p += 64;
        size -= 64;
    }

    const __m128i k128 = _mm_set_epi64x(static_cast<int64_t>(kFold128High), static_cast<int64_t>(kFold128Low));
    x1 = _mm_xor_si128(fold(x0, k128), x1);
    x2 = _mm_xor_si128(fold(x1, k128), x2);
    x3 = _mm_xor_si128(fold(x2, k128), x3);
    while (size >= 16) {
        x3 = _mm_xor_si128(fold(x3, k128), load(p));
        p += 16;
        size -= 16;
    }

    // x3 now stands for everything read so far: its CRC from zero is the
    // running CRC, and the tail (under 16 bytes) continues from there.
    alignas(16) uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), x3);
    return crc32_update_slicing(crc32_update_slicing(0, rest, 16), p, size);
}

}  // namespace mv

#else  // processors without the instruction: only the portable forms

namespace mv {

bool crc32_clmul_supported() { return false; }

uint32_t crc32_update_clmul(uint32_t crc, const void* data, size_t size) {
    return crc32_update_slicing(crc, data, size);
}

}  // namespace mv

#endif
