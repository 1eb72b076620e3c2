// Which x86 instruction-set extensions the hashing and cipher code may use,
// read once with cpuid. Every fast path has a portable twin that gives the same
// bytes; tests switch the fast paths off to compare the two.
#pragma once

namespace mv {

struct CpuFeatures {
    bool aes = false;  // AES-NI (with SSE4.1 and SSSE3 for the loads and shuffles)
    bool sha = false;  // SHA extensions (with SSE4.1 and SSSE3)
};

// The features the code may use now: what the processor has, unless
// force_portable_crypto(true) is in effect.
const CpuFeatures& crypto_features();

// What the processor has, regardless of the switch.
const CpuFeatures& detected_crypto_features();

// Test and benchmark switch: true makes crypto_features() report nothing, so
// the portable code runs. Process-wide; the module itself never sets it.
void force_portable_crypto(bool portable);

}  // namespace mv
