// The file object: closed-object behaviour, write retries, deletion of
// half-written output, the open-file table and times.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

// The attributes set on the open file from the bytes written give the same
// mode as setting them by name afterwards (which reads the file's first
// bytes again): programs by their first bytes however they were written,
// rewritten starts, cut files, read-only. Where the first bytes cannot be
// followed the open file declines and the name is used.
TEST_F(DiskFileTest, AttributesFromTheBytesWrittenMatchThoseSetByName) {
    struct Step {
        int64_t seek;  // -1: write where the file is
        const char* bytes;
        int64_t cut;   // >= 0: the file ends here afterwards
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        uint32_t attributes;
        bool on_open_file;
    };
    const Case cases[] = {
        {"ELF in one write", {{-1, "\x7f" "ELF rest", -1}}, 0, true},
        {"ELF byte by byte", {{-1, "\x7f", -1}, {-1, "E", -1}, {-1, "L", -1}, {-1, "F", -1}, {-1, "xx", -1}}, 0, true},
        {"script", {{-1, "#!/bin/sh\n", -1}}, 0, true},
        {"script of two bytes", {{-1, "#!", -1}}, 0, true},
        {"one byte", {{-1, "#", -1}}, 0, true},
        {"empty", {}, 0, true},
        {"text", {{-1, "plain text", -1}}, 0, true},
        {"read-only script", {{-1, "#!x", -1}}, os::kAttrReadOnly, true},
        {"start rewritten", {{-1, "#!/bin/sh", -1}, {0, "no", -1}}, 0, true},
        {"rewritten to a script", {{-1, "text", -1}, {0, "#!", -1}}, 0, true},
        {"cut to one byte", {{-1, "#!/bin/sh", 1}}, 0, true},
        {"written behind a gap", {{6, "#!", -1}}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string ours = dir.file("ours"), theirs = dir.file("theirs");
        DiskFile a, b;
        ASSERT_TRUE(a.create(ours.c_str(), nullptr));
        ASSERT_TRUE(b.create(theirs.c_str(), nullptr));
        for (const Step& s : c.steps) {
            for (DiskFile* f : {&a, &b}) {
                if (s.seek >= 0) {
                    ASSERT_TRUE(f->seek(s.seek));
                }
                ASSERT_TRUE(f->write(s.bytes, static_cast<uint32_t>(std::strlen(s.bytes))));
                if (s.cut >= 0) {
                    ASSERT_TRUE(f->seek(s.cut) && f->set_end_here());
                }
            }
        }
        EXPECT_EQ(a.apply_attributes_open(c.attributes), c.on_open_file);
        ASSERT_TRUE(a.close());
        if (!c.on_open_file) {
            ASSERT_TRUE(a.apply_attributes(c.attributes));
        }
        ASSERT_TRUE(b.close());
        ASSERT_TRUE(b.apply_attributes(c.attributes));
        struct stat sa, sb;
        ASSERT_EQ(stat(ours.c_str(), &sa), 0);
        ASSERT_EQ(stat(theirs.c_str(), &sb), 0);
        EXPECT_EQ(sa.st_mode, sb.st_mode);
        chmod(ours.c_str(), 0600);
        chmod(theirs.c_str(), 0600);
        std::remove(ours.c_str());
        std::remove(theirs.c_str());
    }
    // The execute bits come from the first bytes, not from the name's file.
    DiskFile f;
    std::string path = dir.file("prog");
    ASSERT_TRUE(f.create(path.c_str(), nullptr));
    ASSERT_TRUE(f.write("#!", 2));
    ASSERT_TRUE(f.apply_attributes_open(0));
    ASSERT_TRUE(f.close());
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IXUSR, 0u);
}

}  // namespace
}  // namespace mv
