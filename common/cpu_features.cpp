// cpuid probe for AES-NI, the SHA extensions, carry-less multiplication and
// AVX2 with BMI1 and POPCNT.
// Only x86 (32 and 64 bit) has them; on other processors every flag stays
// false and the portable code runs.
#include "common/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace mv {
namespace {

CpuFeatures probe() {
    CpuFeatures f;
#if defined(__i386__) || defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d) == 0) return f;
    const unsigned max_leaf = a;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return f;
    const bool sse2 = (d & bit_SSE2) != 0;
    const bool ssse3 = (c & bit_SSSE3) != 0;
    const bool sse41 = (c & bit_SSE4_1) != 0;
    const bool simd = sse2 && ssse3 && sse41;
    f.aes = simd && (c & bit_AES) != 0;
    f.clmul = sse2 && sse41 && (c & bit_PCLMUL) != 0;
    // The 256-bit registers are usable only when the system saves them: XCR0
    // bits 1 and 2, readable once OSXSAVE is set.
    bool ymm_saved = false;
    if ((c & bit_OSXSAVE) != 0 && (c & bit_AVX) != 0) {
        unsigned xcr0 = 0, xcr0_high = 0;
        __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
        ymm_saved = (xcr0 & 6) == 6;
    }
    const bool popcnt = (c & bit_POPCNT) != 0;
    if (max_leaf >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        f.sha = simd && (b & bit_SHA) != 0;
        f.avx2_bmi_popcnt = ymm_saved && popcnt && (b & bit_AVX2) != 0 && (b & bit_BMI) != 0;
    }
#endif
    return f;
}

struct FeatureState {
    CpuFeatures detected;
    CpuFeatures active;
    bool probed = false;
};

FeatureState g_state;  // process-wide: the processor does not change

void ensure_probed() {
    if (g_state.probed) return;
    g_state.detected = probe();
    g_state.active = g_state.detected;
    g_state.probed = true;
}

}  // namespace

const CpuFeatures& crypto_features() {
    ensure_probed();
    return g_state.active;
}

const CpuFeatures& detected_cpu_features() {
    ensure_probed();
    return g_state.detected;
}

void force_portable_crypto(bool portable) {
    ensure_probed();
    g_state.active = g_state.detected;
    if (portable) g_state.active.aes = g_state.active.sha = false;
}

}  // namespace mv
