// CRC-32 forms: published check values and zlib-computed values for inputs
// long enough to reach every stage of the folding loop, then every length
// 0..300 at every start offset within 16 bytes (plus a few long odd lengths)
// from arbitrary running values, each form against the byte table, and the
// run-time choice switched both ways.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/crc32.h"

namespace mv {
namespace {

using CrcForm = uint32_t (*)(uint32_t, const void*, size_t);

struct NamedForm {
    const char* name;
    CrcForm update;
};

// The forms this processor can run.
std::vector<NamedForm> forms() {
    std::vector<NamedForm> f = {{"bytewise", crc32_update_bytewise}, {"slicing", crc32_update_slicing}};
    if (crc32_clmul_supported()) f.push_back({"clmul", crc32_update_clmul});
    return f;
}

std::vector<uint8_t> pattern(size_t n, uint32_t mul, uint32_t add) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * mul + add);
    return v;
}

TEST(Crc32, KnownValues) {
    struct Case {
        std::vector<uint8_t> data;
        uint32_t complemented;
    };
    const auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    const Case cases[] = {
        {{}, 0x00000000u},
        {text("a"), 0xE8B7BE43u},
        {text("123456789"), 0xCBF43926u},
        {text("The quick brown fox jumps over the lazy dog"), 0x414FA339u},
        {std::vector<uint8_t>(32, 0x00), 0x190A55ADu},
        {std::vector<uint8_t>(32, 0xFF), 0xFF6CAB0Bu},
        {pattern(32, 1, 0), 0x91267E8Au},
        {pattern(1000, 7, 3), 0x17BC2A46u},    // folds 4-wide, then 16-byte steps, then a tail
        {pattern(1 << 20, 1, 0), 0x04D0E435u},  // whole 64-byte steps only
    };
    for (const Case& c : cases) {
        for (const NamedForm& f : forms()) {
            EXPECT_EQ(~f.update(0xFFFFFFFFu, c.data.data(), c.data.size()), c.complemented)
                << f.name << ", " << c.data.size() << " bytes";
        }
        EXPECT_EQ(crc32_of(c.data.data(), c.data.size()), c.complemented) << c.data.size() << " bytes";
    }
}

TEST(Crc32, EveryLengthAndStartMatchesByteTable) {
    std::mt19937 rng(20261218);
    std::vector<uint8_t> buffer(65536 + 200);
    for (uint8_t& b : buffer) b = static_cast<uint8_t>(rng());
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (size_t n : {1023u, 4096u + 17u, 65536u + 63u}) lengths.push_back(n);

    const std::vector<NamedForm> all = forms();
    for (size_t n : lengths) {
        for (size_t start = 0; start < 16; ++start) {
            const uint32_t seed = static_cast<uint32_t>(rng());
            const uint8_t* p = buffer.data() + start;
            const uint32_t want = crc32_update_bytewise(seed, p, n);
            for (const NamedForm& f : all) {
                ASSERT_EQ(f.update(seed, p, n), want) << f.name << ", " << n << " bytes from offset " << start;
            }
        }
    }
}

TEST(Crc32, PiecewiseUpdatesChainAcrossForms) {
    // A running CRC handed from one form to the next, in pieces of uneven
    // lengths, ends where the byte table ends over the whole buffer.
    std::mt19937 rng(7);
    std::vector<uint8_t> data(100000);
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
    const std::vector<NamedForm> all = forms();
    uint32_t crc = 0xFFFFFFFFu;
    size_t at = 0;
    for (size_t i = 0; at < data.size(); ++i) {
        const size_t piece = std::min<size_t>(data.size() - at, 1 + rng() % 5000);
        crc = all[i % all.size()].update(crc, data.data() + at, piece);
        at += piece;
    }
    EXPECT_EQ(crc, crc32_update_bytewise(0xFFFFFFFFu, data.data(), data.size()));
}

TEST(Crc32, RunTimeChoiceFollowsTheSwitch) {
    const std::vector<uint8_t> data = pattern(5000, 13, 5);
    const uint32_t want = crc32_update_bytewise(0x12345678u, data.data(), data.size());

    force_portable_crc32(true);
    EXPECT_FALSE(crc32_uses_clmul());
    EXPECT_EQ(crc32_update(0x12345678u, data.data(), data.size()), want);

    force_portable_crc32(false);
    EXPECT_EQ(crc32_uses_clmul(), crc32_clmul_supported());
    EXPECT_EQ(crc32_update(0x12345678u, data.data(), data.size()), want);
}

}  // namespace
}  // namespace mv
