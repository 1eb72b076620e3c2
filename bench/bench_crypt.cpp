// Key derivation and CBC decryption against OpenSSL in the same run.
// Derivation: our derive_key_uncached against OpenSSL's SHA1_Update making the
// same 262,144 pairs of updates (plus the 16 finals on copies) over the same
// bytes. Decryption: our decrypt against EVP AES-128-CBC decryption over the
// same 64 KiB buffer, the size the stored copy reads at a time. Prints times,
// throughputs and ratios, for the fast path and the portable one.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "crypt/aes_decryptor.h"
#include "common/cpu_features.h"
#include "crypt/key_deriver.h"

#if __has_include(<openssl/evp.h>)
#define MV_HAVE_OPENSSL 1
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // SHA1_Update: the fastest OpenSSL SHA-1 entry
#include <openssl/evp.h>
#include <openssl/sha.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the fastest run, not the mean: interruptions by other work only ever lengthen a run.
template <typename F>
double best_seconds(int runs, F&& f) {
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = Clock::now();
        f();
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (s < best) best = s;
    }
    return best;
}

const char kPassword[] = "correct horse battery";  // 21 characters: 42 bytes + 8 salt hashed per round
const uint8_t kSalt[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

#if MV_HAVE_OPENSSL
// One SHA-1 context runs through all rounds, so each round's hash depends on everything before it:
// 262,144 rounds of 50 + 3 bytes, 13,893,632 bytes in all for kPassword. The key comes from the
// final digest, the vector from digests taken on the way.
mv::AesKeyIv openssl_derive(const char* password, const uint8_t* salt) {
    std::vector<uint8_t> data;
    for (const char* p = password; *p != 0; ++p) {
        data.push_back(static_cast<uint8_t>(*p));
        // Widens each character to two bytes, low byte first; this matches UTF-16 as long as the
        // password is plain ASCII.
        data.push_back(0);
    }
    data.insert(data.end(), salt, salt + 8);
    SHA_CTX c;
    SHA1_Init(&c);
    mv::AesKeyIv out;
    uint8_t digest[20];
    for (uint32_t i = 0; i < mv::kDerivationRounds; ++i) {
        SHA1_Update(&c, data.data(), data.size());
        // The round number goes in as three bytes, lowest first: round 16385 (0x4001) gives 01 40
        // 00.
        const uint8_t round[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
        SHA1_Update(&c, round, 3);
        // True for 16 rounds (0, 16384, ... 245760), each filling one byte of the vector: round
        // 32768 sets iv[2].
        if (i % 16384 == 0) {
            // SHA1_Final pads and finishes the context it is given, so it works on a copy and the
            // running hash goes on undisturbed.
            SHA_CTX copy = c;
            SHA1_Final(digest, &copy);
            out.iv[i / 16384] = digest[19];
        }
    }
    SHA1_Final(digest, &c);
    for (int k = 0; k < 4; ++k) {
        // Turns round the bytes inside each 32-bit word of the digest: key[0] to key[3] are
        // digest[3], [2], [1], [0]. The last four digest bytes are not used for the key.
        for (int b = 0; b < 4; ++b) out.key[4 * k + b] = digest[4 * k + 3 - b];
    }
    return out;
}
#endif

void bench_derivation(const char* label) {
    mv::AesKeyIv ours{};
    const double t_ours = best_seconds(7, [&] { mv::derive_key_uncached(kPassword, kSalt, true, ours); });
    std::printf("derivation %-9s ours    %8.2f ms\n", label, t_ours * 1e3);
#if MV_HAVE_OPENSSL
    mv::AesKeyIv theirs{};
    const double t_ssl = best_seconds(7, [&] { theirs = openssl_derive(kPassword, kSalt); });
    const bool same = std::memcmp(&ours, &theirs, sizeof ours) == 0;
    std::printf("derivation %-9s openssl %8.2f ms   time ratio ours/openssl %.2f  (%s)\n", label, t_ssl * 1e3,
                t_ours / t_ssl, same ? "same key and vector" : "RESULTS DIFFER");
#endif
}

void bench_decryption(const char* label) {
    const size_t size = 65536;
    const int repeats = 512;  // 32 MiB per run
    std::vector<uint8_t> buffer(size);
    for (size_t i = 0; i < size; ++i) buffer[i] = static_cast<uint8_t>(i * 131 + 7);
    uint8_t key[16], iv[16];
    for (int i = 0; i < 16; ++i) {
        key[i] = static_cast<uint8_t>(i * 17 + 3);
        iv[i] = static_cast<uint8_t>(i * 29 + 5);
    }
    const double mib = double(size) * repeats / (1024.0 * 1024.0);

    // The result to compare is made once from the untouched pattern, with a decryptor of its own.
    // The timed loop decrypts the same buffer over and over, so what it leaves in work could not
    // be compared.
    std::vector<uint8_t> ours_out = buffer;
    {
        mv::AesDecryptor check;
        mv::load_key(check, key, iv);
        mv::decrypt(check, ours_out.data(), static_cast<int64_t>(size));
    }
    mv::AesDecryptor aes;
    mv::load_key(aes, key, iv);
    // Decrypted in place again and again by both sides; only the time counts here, not the
    // contents.
    std::vector<uint8_t> work = buffer;
    const double t_ours = best_seconds(5, [&] {
        for (int r = 0; r < repeats; ++r) mv::decrypt(aes, work.data(), static_cast<int64_t>(size));
    });
    std::printf("decryption %-9s ours    %8.0f MiB/s\n", label, mib / t_ours);
#if MV_HAVE_OPENSSL
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv);
    // With padding on, OpenSSL holds back the last block until the final call: n would be 65520
    // instead of 65536 and the comparison below would fail.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::vector<uint8_t> ssl_out(size + 16);
    int n = 0;
    EVP_DecryptUpdate(ctx, ssl_out.data(), &n, buffer.data(), static_cast<int>(size));
    // Checked on the first update after the key is set, while the chain still starts from iv; the
    // timed updates that follow go on from the last ciphertext block.
    const bool same = n == static_cast<int>(size) && std::memcmp(ssl_out.data(), ours_out.data(), size) == 0;
    const double t_ssl = best_seconds(5, [&] {
        for (int r = 0; r < repeats; ++r) {
            EVP_DecryptUpdate(ctx, work.data(), &n, work.data(), static_cast<int>(size));
        }
    });
    EVP_CIPHER_CTX_free(ctx);
    // Both sides handle the same number of bytes, so the inverse ratio of times is the ratio of
    // throughputs. Above 1 means ours is faster, the opposite of the derivation's time ratio.
    std::printf("decryption %-9s openssl %8.0f MiB/s   throughput ratio ours/openssl %.2f  (%s)\n", label,
                mib / t_ssl, t_ssl / t_ours, same ? "same bytes" : "RESULTS DIFFER");
#endif
}

}  // namespace

int main() {
    const mv::CpuFeatures& f = mv::detected_cpu_features();
    std::printf("processor: AES-NI %s, SHA extensions %s\n", f.aes ? "yes" : "no", f.sha ? "yes" : "no");
#if !MV_HAVE_OPENSSL
    std::printf("OpenSSL not found: our figures only\n");
#endif
    bench_derivation("fast");
    bench_decryption("fast");
    // Switched between the passes: each bench function derives or loads its key anew, so nothing
    // set up in the fast pass is carried into the portable one.
    mv::force_portable_crypto(true);
    bench_derivation("portable");
    bench_decryption("portable");
    mv::force_portable_crypto(false);
    return 0;
}
