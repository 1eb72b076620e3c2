// The file object: closed-object behaviour, write retries, deletion of
// half-written output, the open-file table and times.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/archive_time.h"
#include "platform/disk_file.h"
#include "platform/os_faults.h"
#include "support/temp_dir.h"

namespace mv {
namespace {

class DiskFileTest : public ::testing::Test {
protected:
    void TearDown() override { os::fail_nth(os::Fault::Write, 0); }
    test::TempDir dir;
};

TEST_F(DiskFileTest, SeekOnClosedObjectSucceedsAndDoesNothing) {
    DiskFile f;
    EXPECT_TRUE(f.seek(1234));
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(f.read(nullptr, 0), -1);
}

// A failed write says so and leaves the position where it began, so the
// same buffer written again lands whole.
TEST_F(DiskFileTest, FailedWriteCanBeRetriedWhole) {
    std::string path = dir.file("out");
    DiskFile f;
    ASSERT_TRUE(f.create(path.c_str(), nullptr));
    EXPECT_TRUE(f.write("head-", 5));
    os::fail_nth(os::Fault::Write, 1);  // the next write fails once
    EXPECT_FALSE(f.write("body", 4));
    EXPECT_TRUE(f.write("body", 4));
    EXPECT_TRUE(f.close());
    std::vector<uint8_t> got = test::read_file(path);
    EXPECT_EQ(std::string(got.begin(), got.end()), "head-body");
}

TEST_F(DiskFileTest, CreatedFileStillOpenIsDeletedOnDestruction) {
    std::string open_path = dir.file("open"), closed_path = dir.file("closed");
    {
        DiskFile a, b;
        ASSERT_TRUE(a.create(open_path.c_str(), nullptr));
        ASSERT_TRUE(b.create(closed_path.c_str(), nullptr));
        a.write("a", 1);
        b.write("b", 1);
        b.close();
    }
    EXPECT_FALSE(test::exists(open_path));
    EXPECT_TRUE(test::exists(closed_path));
}

TEST_F(DiskFileTest, CloseAllRemovesOutputAndSpareFilesBeyondTheTable) {
    std::vector<DiskFile*> files;
    for (int i = 0; i < 257; ++i) {
        DiskFile* f = new DiskFile;
        char name[16];
        std::snprintf(name, sizeof name, "f%d", i);
        std::string path = dir.file(name);
        ASSERT_TRUE(f->create(path.c_str(), nullptr)) << i;
        files.push_back(f);
    }
    EXPECT_TRUE(DiskFile::close_all());
    EXPECT_FALSE(test::exists(dir.file("f0")));
    EXPECT_FALSE(files[0]->is_open());
    // The 257th was never registered: still open, still there.
    EXPECT_TRUE(files[256]->is_open());
    EXPECT_TRUE(test::exists(dir.file("f256")));
    for (DiskFile* f : files) {
        f->created = false;
        delete f;
    }
}

TEST_F(DiskFileTest, TimesOfYearZeroOrNoDateAreLeftAlone) {
    std::string path = dir.file("t");
    DiskFile f;
    ASSERT_TRUE(f.create(path.c_str(), nullptr));
    ArchiveTime t;
    t.year = 2001;
    t.month = 2;
    t.day = 3;
    t.hour = 4;
    t.minute = 5;
    t.second = 6;
    f.set_times(&t, nullptr, nullptr);
    struct stat before;
    ASSERT_EQ(fstat(static_cast<int>(f.handle), &before), 0);
    ArchiveTime none;  // year 0
    f.set_times(&none, nullptr, &none);
    ArchiveTime invalid = t;
    invalid.second = 60;  // a carried second past the minute: no valid time
    f.set_times(&invalid, nullptr, &invalid);
    struct stat after;
    ASSERT_EQ(fstat(static_cast<int>(f.handle), &after), 0);
    EXPECT_EQ(before.st_mtime, after.st_mtime);
    struct tm local;
    time_t m = after.st_mtime;
    localtime_r(&m, &local);
    EXPECT_EQ(local.tm_year + 1900, 2001);
    EXPECT_EQ(local.tm_sec, 6);
    f.close();
}

}  // namespace
}  // namespace mv
