// The fastest level's single-probe table: one position per hash, handed
// back and replaced in one step; it must keep its positions right when the
// history slides and when a growing stream enlarges the table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pack/match_finder.h"

namespace mv {
namespace {

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(SingleProbeTable, ExchangeHandsBackTheLastPositionOfTheSameBytes) {
    // "abcde" at 0, 6 and 12, each followed by another byte: five bytes
    // hashed find the earlier ones, six bytes do not.
    const std::vector<uint8_t> data = bytes_of("abcdeXabcdeYabcdeZ--------");
    constexpr uint32_t kNone = MatchFinder::kNone;
    const struct {
        uint32_t bytes;
        uint32_t pos[6];
        uint32_t before[6];
    } kCases[] = {
        {5, {0, 1, 6, 7, 12, 0}, {kNone, kNone, 0, kNone, 6, 12}},
        {6, {0, 1, 6, 7, 12, 0}, {kNone, kNone, kNone, kNone, kNone, 0}},
    };
    for (const auto& c : kCases) {
        const uint32_t bytes = c.bytes;
        MatchFinder f;
        f.configure_single(1u << 20, 16, bytes);
        f.append(data.data(), static_cast<uint32_t>(data.size()), data.size());
        ASSERT_EQ(f.hash_bytes(), bytes);
        for (uint32_t k = 0; k < 6; ++k) {
            const uint32_t got = f.exchange(c.pos[k]);
            SCOPED_TRACE(std::to_string(bytes) + " bytes, step " + std::to_string(k));
            // Another position may share a hash; what is handed back must
            // then differ in its bytes, never be a wrong equal position.
            if (c.before[k] == kNone && got != kNone) {
                EXPECT_NE(std::memcmp(data.data() + got, data.data() + c.pos[k], bytes), 0);
            } else {
                EXPECT_EQ(got, c.before[k]);
            }
        }
    }
}

TEST(SingleProbeTable, PositionsMoveDownWithTheHistory) {
    // Two windows of zeros with a marker at the start of the second window
    // and at the end; after the slide the marker's position is one window
    // lower, and positions of the dropped window are gone.
    constexpr uint32_t kWindow = 0x400000;
    std::vector<uint8_t> data(2 * kWindow, 0);
    const char marker[] = "marker!!";
    std::memcpy(data.data() + kWindow + 100, marker, 8);
    std::memcpy(data.data() + 50, "dropped!", 8);
    MatchFinder f;
    f.configure_single(kWindow - 1, 18, 5);
    f.append(data.data(), 2 * kWindow, 3 * kWindow);
    EXPECT_EQ(f.exchange(50), MatchFinder::kNone);
    EXPECT_EQ(f.exchange(kWindow + 100), MatchFinder::kNone);
    ASSERT_EQ(f.free_space(), 0u);
    f.slide();
    std::vector<uint8_t> more(64, 0);
    std::memcpy(more.data() + 10, marker, 8);
    std::memcpy(more.data() + 30, "dropped!", 8);
    f.append(more.data(), static_cast<uint32_t>(more.size()), 3 * kWindow);
    EXPECT_EQ(f.exchange(kWindow + 10), 100u);
    EXPECT_EQ(f.exchange(kWindow + 30), MatchFinder::kNone);
}

TEST(SingleProbeTable, AGrowingStreamKeepsThePositionsPassed) {
    // A solid stream starts small (a small table) and grows past it: the
    // positions the parser passed go into the larger table, so the next
    // entry still finds the first one's bytes.
    std::vector<uint8_t> first = bytes_of("0123456789 the first entry's words");
    MatchFinder f;
    f.configure_single(1u << 20, 18, 5);
    f.append(first.data(), static_cast<uint32_t>(first.size()), first.size());
    for (uint32_t p = 0; p + 5 <= first.size(); ++p) f.exchange(p);
    f.passed(static_cast<uint32_t>(first.size()));
    std::vector<uint8_t> second(200000, '.');
    std::memcpy(second.data() + 1000, "first entry", 11);
    f.append(second.data(), static_cast<uint32_t>(second.size()), first.size() + second.size());
    const uint32_t at = static_cast<uint32_t>(first.size()) + 1000;
    EXPECT_EQ(f.exchange(at), 15u);  // "first" in the first entry
}

}  // namespace
}  // namespace mv
