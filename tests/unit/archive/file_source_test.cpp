// The archive file's read-ahead window: whatever mix of reads and seeks the
// reader makes, it gets the file's bytes at the position it asked for, the
// position it reports is the one it asked for, and the bytes known to be
// there never pass the file's end. With faults injected, and without the
// window's memory, reads go to the file one for one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_source.h"
#include "platform/os_faults.h"
#include "support/temp_dir.h"

namespace mv {
namespace {

std::vector<uint8_t> numbered(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = 7;
    for (uint8_t& b : v) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return v;
}

// A step: seek to `at` first when at >= 0, then read `count` bytes.
struct Step {
    int64_t at;
    uint32_t count;
};

void run_steps(const std::string& path, const std::vector<uint8_t>& bytes, const std::vector<Step>& steps) {
    FileSource source;
    ASSERT_TRUE(source.open(path.c_str(), nullptr));
    int64_t expected_at = 0;
    std::vector<uint8_t> got;
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Step& s = steps[i];
        if (s.at >= 0) {
            ASSERT_TRUE(source.seek(s.at));
            expected_at = s.at;
        }
        ASSERT_EQ(source.tell(), expected_at);
        got.assign(s.count + 1, 0xEE);
        const int32_t n = source.read(got.data(), s.count);
        const int64_t left = static_cast<int64_t>(bytes.size()) - expected_at;
        const int64_t want = left < 0 ? 0 : (left < s.count ? left : s.count);
        ASSERT_EQ(n, want);
        for (int32_t k = 0; k < n; ++k) ASSERT_EQ(got[k], bytes[expected_at + k]) << "byte " << k;
        ASSERT_EQ(got[n], 0xEE) << "wrote past what it read";
        expected_at += n;
        ASSERT_EQ(source.tell(), expected_at);
        ASSERT_LE(source.reached(), static_cast<int64_t>(bytes.size()));
        const int64_t size = static_cast<int64_t>(bytes.size());
        ASSERT_GE(source.reached(), expected_at < size ? expected_at : size);
    }
}

TEST(FileSource, EveryMixOfReadsAndSeeksGivesTheFilesBytes) {
    test::TempDir dir;
    const uint32_t window = FileSource::kWindow;
    const std::vector<uint8_t> bytes = numbered(3 * window + 123);
    const std::string path = dir.file("archive.bin");
    test::write_file(path, bytes);
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"headers and small data in order", {{-1, 7}, {-1, 60}, {-1, 3000}, {-1, 7}, {-1, 90}, {-1, 20000}, {-1, 7}, {-1, 40000}, {-1, 7}}},
        {"a read across the end of each fill", {{-1, FileSource::kFirstFill - 3}, {-1, 10}, {-1, 2 * FileSource::kFirstFill}, {-1, window - 1}, {-1, window - 1}}},
        {"long reads go straight to the file", {{-1, 10}, {-1, window}, {-1, window + 17}, {-1, 5}}},
        {"reads about as long as a direct one", {{-1, FileSource::kDirectRead - 1}, {-1, FileSource::kDirectRead}, {-1, 3}, {-1, FileSource::kDirectRead + 1}, {-1, 40000}}},
        {"seeks back into the window and forward past it", {{-1, 500}, {100, 50}, {0, 10}, {400, 300}, {5000, 7}, {2 * window, 100}, {2 * window - 3, 10}}},
        {"a seek to where the window ends", {{-1, 100}, {100, 0}, {-1, 100}, {200, 10}}},
        {"reads at and past the end", {{static_cast<int64_t>(3 * window + 100), 50}, {-1, 10}, {static_cast<int64_t>(3 * window + 500), 10}, {0, 4}}},
        {"a skip over a large entry, then its header", {{-1, 40}, {window + 1000, 7}, {-1, 60}, {2 * window + 9, 7}, {-1, 60000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run_steps(path, bytes, c.steps);
    }
    // The same with faults armed (far away): each read goes to the file.
    os::fail_nth(os::Fault::Read, 1000000);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", faults armed");
        run_steps(path, bytes, c.steps);
    }
    os::fail_nth(os::Fault::Read, 0);
    // And without memory for the window.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", no window");
        os::fail_nth(os::Fault::Allocation, 1);
        run_steps(path, bytes, c.steps);
        os::fail_nth(os::Fault::Allocation, 0);
    }
}

TEST(FileSource, AReadErrorIsTheReadAskedFor) {
    // With faults armed, the nth read of the file fails, and it is the nth
    // read the caller makes: the window takes none of its own.
    test::TempDir dir;
    const std::vector<uint8_t> bytes = numbered(20000);
    const std::string path = dir.file("archive.bin");
    test::write_file(path, bytes);
    FileSource source;
    ASSERT_TRUE(source.open(path.c_str(), nullptr));
    uint8_t buffer[64];
    ASSERT_EQ(source.read(buffer, 7), 7);  // the window is taken here
    os::fail_nth(os::Fault::Read, 2);
    EXPECT_EQ(source.read(buffer, 7), 7);
    EXPECT_EQ(source.read(buffer, 7), -1);
    EXPECT_EQ(source.read(buffer, 7), 7);
    os::fail_nth(os::Fault::Read, 0);
    EXPECT_EQ(source.tell(), 21);
    EXPECT_EQ(buffer[0], bytes[14]);
}

}  // namespace
}  // namespace mv
