// Which x86 instruction-set extensions the CRC, hashing, cipher and filter code
// may use, read once with cpuid (the one probe of the process). Every fast path has
// a portable twin that gives the same bytes; tests switch the fast paths off to
// compare the two.
#pragma once

namespace mv {

struct CpuFeatures {
    bool aes = false;  // AES-NI (with SSE4.1 and SSSE3 for the loads and shuffles)
    bool sha = false;  // SHA extensions (with SSE4.1 and SSSE3)
    bool clmul = false;  // carry-less multiplication (with SSE2 and SSE4.1)
    // AVX2, BMI1 and POPCNT, with the system saving the 256-bit registers
    // (the x86 call filter's wide form).
    bool avx2_bmi_popcnt = false;
};

// The features the code may use now: what the processor has, unless
// force_portable_crypto(true) is in effect.
const CpuFeatures& crypto_features();

// What the processor has, regardless of the switch.
const CpuFeatures& detected_cpu_features();

// Test and benchmark switch: true makes crypto_features() report no AES or
// SHA, so the portable cipher and hash run (the CRC has its own switch,
// force_portable_crc32). Process-wide; the module itself never sets it.
void force_portable_crypto(bool portable);

}  // namespace mv
