// Injected faults at the OS seam: exactly the nth call fails, once, the way
// the system fails (a write fills the disk after half of the buffer).
#include <gtest/gtest.h>

#include "platform/os.h"
#include "platform/os_faults.h"
#include "support/temp_dir.h"

namespace mv {
namespace {

TEST(OsFaults, TheNthCallFailsOnce) {
    test::TempDir d;
    std::string name = d.file("f.bin");
    os::FileHandle h = os::create_file(name.c_str(), nullptr);
    ASSERT_NE(h, os::kInvalidHandle);
    uint32_t done = 0;
    os::fail_nth(os::Fault::Write, 2);
    EXPECT_TRUE(os::write_file(h, "0123456789", 10, &done));
    EXPECT_FALSE(os::write_file(h, "abcdefghij", 10, &done));
    EXPECT_EQ(done, 5u);  // half of it reached the disk
    EXPECT_TRUE(os::write_file(h, "!", 1, &done));
    EXPECT_TRUE(os::seek_file(h, 0, os::SeekOrigin::Begin));
    char back[32] = {};
    os::fail_nth(os::Fault::Read, 1);
    EXPECT_FALSE(os::read_file(h, back, sizeof back, &done));
    EXPECT_EQ(done, 0u);
    ASSERT_TRUE(os::read_file(h, back, sizeof back, &done));
    EXPECT_STREQ(back, "0123456789abcde!");
    os::fail_nth(os::Fault::Allocation, 3);
    EXPECT_FALSE(os::fault_now(os::Fault::Allocation));
    EXPECT_FALSE(os::fault_now(os::Fault::Allocation));
    EXPECT_TRUE(os::fault_now(os::Fault::Allocation));
    EXPECT_FALSE(os::fault_now(os::Fault::Allocation));  // once only
    os::fail_nth(os::Fault::Write, 1);
    os::fail_nth(os::Fault::Write, 0);                    // disarmed
    EXPECT_TRUE(os::write_file(h, "x", 1, &done));
    os::close_file(h);
}

}  // namespace
}  // namespace mv
