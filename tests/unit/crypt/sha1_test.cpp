// SHA-1 against the FIPS 180 examples in both protect_input modes and on both
// compression paths, and the in-place overwrite of the caller's blocks when
// protect_input is clear, checked against a schedule written out in full.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "crypt/sha1.h"
#include "crypt_test_support.h"

namespace mv {
namespace {

using test::PortableOnly;
using test::test_bytes;

std::string digest_hex(const Sha1Digest& d) {
    char s[41];
    for (int k = 0; k < 5; ++k) std::snprintf(s + 8 * k, 9, "%08x", d.h[k]);
    return s;
}

// Hashes msg in pieces of the given size (0: one call).
std::string sha1_hex(std::vector<uint8_t> msg, size_t piece, bool protect_input) {
    Sha1 ctx;
    sha1_init(ctx);
    if (piece == 0) piece = msg.size();
    for (size_t i = 0; i < msg.size(); i += piece) {
        sha1_update(ctx, msg.data() + i, std::min(piece, msg.size() - i), protect_input);
    }
    Sha1Digest d;
    sha1_final(ctx, d, protect_input);
    return digest_hex(d);
}

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

struct Fips180Case {
    std::vector<uint8_t> message;
    const char* digest;
};

std::vector<Fips180Case> fips180_cases() {
    return {
        {bytes_of("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {bytes_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::vector<uint8_t>(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {{}, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    };
}

void check_fips180() {
    for (const auto& c : fips180_cases()) {
        for (bool protect : {true, false}) {
            // One call, block-sized pieces, and odd pieces that straddle blocks.
            for (size_t piece : {size_t(0), size_t(64), size_t(1), size_t(63), size_t(65), size_t(1000)}) {
                if (piece == 1 && c.message.size() > 100000) continue;  // the same path as 63, only slower
                EXPECT_EQ(sha1_hex(c.message, piece, protect), c.digest)
                    << "size " << c.message.size() << " piece " << piece << " protect " << protect;
            }
        }
    }
}

TEST(Sha1, Fips180Examples) { check_fips180(); }

TEST(Sha1, Fips180ExamplesPortable) {
    PortableOnly portable;
    check_fips180();
}

// W[0..79] of one block, straight from the definition.
void full_schedule(const uint8_t* block, uint32_t w[80]) {
    for (int t = 0; t < 16; ++t) {
        w[t] = (uint32_t(block[4 * t]) << 24) | (uint32_t(block[4 * t + 1]) << 16) | (uint32_t(block[4 * t + 2]) << 8) |
               block[4 * t + 3];
    }
    for (int t = 16; t < 80; ++t) {
        const uint32_t x = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
        w[t] = (x << 1) | (x >> 31);
    }
}

std::vector<uint8_t> schedule_tail_bytes(const uint8_t* block) {
    uint32_t w[80];
    full_schedule(block, w);
    std::vector<uint8_t> out(64);
    for (int k = 0; k < 16; ++k) {
        for (int b = 0; b < 4; ++b) out[4 * k + b] = static_cast<uint8_t>(w[64 + k] >> (8 * b));
    }
    return out;
}

// Which blocks of the caller's data are compressed in place depends on how
// many bytes the context already holds: with j bytes buffered, the first
// 64 - j bytes complete the buffer and every whole block after them is
// compressed where it lies.
void check_overwrite(bool portable_only) {
    std::optional<PortableOnly> guard;
    if (portable_only) guard.emplace();
    for (size_t already : {size_t(0), size_t(5), size_t(63)}) {
        for (size_t length : {size_t(64), size_t(66), size_t(130), size_t(200)}) {
            std::vector<uint8_t> prefix = test_bytes(already, 7);
            std::vector<uint8_t> data = test_bytes(length, 11 + static_cast<uint32_t>(length));
            const std::vector<uint8_t> original = data;
            Sha1 clear_ctx, protect_ctx;
            sha1_init(clear_ctx);
            sha1_init(protect_ctx);
            std::vector<uint8_t> p1 = prefix, p2 = prefix;
            sha1_update(clear_ctx, p1.data(), p1.size(), false);
            sha1_update(protect_ctx, p2.data(), p2.size(), true);
            std::vector<uint8_t> kept = data;
            sha1_update(protect_ctx, kept.data(), kept.size(), true);
            sha1_update(clear_ctx, data.data(), data.size(), false);
            EXPECT_EQ(kept, original) << "protect_input set must leave the data alone";

            std::vector<uint8_t> expected = original;
            const size_t first = (already + length > 63) ? 64 - already : length;
            for (size_t i = first; i + 64 <= length && already + length > 63; i += 64) {
                const std::vector<uint8_t> tail = schedule_tail_bytes(original.data() + i);
                std::memcpy(expected.data() + i, tail.data(), 64);
            }
            EXPECT_EQ(data, expected) << "buffered " << already << " length " << length;
            // The digest is that of the bytes as they were when compressed.
            Sha1Digest a, b;
            sha1_final(clear_ctx, a, false);
            sha1_final(protect_ctx, b, true);
            EXPECT_EQ(digest_hex(a), digest_hex(b));
        }
    }
}

TEST(Sha1, ClearSwitchOverwritesBlocksCompressedInPlace) { check_overwrite(false); }

TEST(Sha1, ClearSwitchOverwritesBlocksCompressedInPlacePortable) { check_overwrite(true); }

TEST(Sha1, ScheduleTailMatchesDefinition) {
    const std::vector<uint8_t> block = test_bytes(64, 3);
    std::vector<uint8_t> out(64);
    sha1_schedule_tail(block.data(), out.data());
    EXPECT_EQ(out, schedule_tail_bytes(block.data()));
}

TEST(Sha1, ExtensionCompressionEqualsPortable) {
    if (!detected_cpu_features().sha) GTEST_SKIP() << "processor has no SHA extensions";
    const std::vector<uint8_t> data = test_bytes(64 * 37, 5);
    uint32_t fast[5] = {1, 2, 3, 4, 5};
    uint32_t slow[5] = {1, 2, 3, 4, 5};
    for (int round = 0; round < 3; ++round) {
        sha1_compress_shani(fast, data.data(), 37);
        for (size_t b = 0; b < 37; ++b) sha1_compress_portable(slow, data.data() + 64 * b, nullptr);
        for (int k = 0; k < 5; ++k) ASSERT_EQ(fast[k], slow[k]) << "word " << k << " round " << round;
    }
}

TEST(Sha1, FinalClearsContext) {
    Sha1 ctx;
    sha1_init(ctx);
    std::vector<uint8_t> msg = test_bytes(100, 9);
    sha1_update(ctx, msg.data(), msg.size(), true);
    Sha1Digest d;
    sha1_final(ctx, d, true);
    const Sha1 zero = {};
    EXPECT_EQ(std::memcmp(&ctx, &zero, sizeof ctx), 0);
}

}  // namespace
}  // namespace mv
