// The packer's view of a tree through the OS seam: what each kind of path is
// with and without following links, a folder's names, and a link's target
// cut at the caller's capacity (which the caller takes for "too long").
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/os_tree.h"
#include "support/temp_dir.h"

namespace mv {
namespace {

class OsTree : public ::testing::Test {
protected:
    // Builds one entry of each sort the tests ask about. The link targets are relative, so they
    // resolve inside the root whatever the current folder is. A failed ASSERT here keeps the test
    // body from running on a partial tree.
    void SetUp() override {
        test::write_file(root_.file("file.txt"), "12345");
        ASSERT_EQ(mkdir(root_.file("folder").c_str(), 0755), 0);
        ASSERT_EQ(symlink("file.txt", root_.file("to_file").c_str()), 0);
        ASSERT_EQ(symlink("folder", root_.file("to_folder").c_str()), 0);
        // Nothing named "missing" is ever created, so the link itself can be examined but
        // following it ends in ENOENT.
        ASSERT_EQ(symlink("missing", root_.file("dangling").c_str()), 0);
        ASSERT_EQ(mkfifo(root_.file("pipe").c_str(), 0600), 0);
    }
    test::TempDir root_;
};

TEST_F(OsTree, StatusTellsEachKindWithAndWithoutFollowingLinks) {
    struct Case {
        const char* name;
        bool follow;
        int error;  // 0: found
        // Compared only when error is 0; in the ENOENT rows the value is a filler.
        os::NodeKind kind;
    };
    const Case cases[] = {
        {"file.txt", false, 0, os::NodeKind::file},
        {"folder", false, 0, os::NodeKind::folder},
        {"to_file", false, 0, os::NodeKind::link},
        {"to_file", true, 0, os::NodeKind::file},
        {"to_folder", false, 0, os::NodeKind::link},
        {"to_folder", true, 0, os::NodeKind::folder},
        {"dangling", false, 0, os::NodeKind::link},
        {"dangling", true, ENOENT, os::NodeKind::other},
        {"pipe", false, 0, os::NodeKind::other},
        {"missing", false, ENOENT, os::NodeKind::other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.follow ? " followed" : ""));
        os::NodeStatus st;
        // The error number is the return value itself, so a found path must give exactly 0.
        ASSERT_EQ(os::node_status(root_.file(c.name).c_str(), c.follow, st), c.error);
        if (c.error) continue;
        EXPECT_EQ(st.kind, c.kind);
        struct stat expected;
        // Asks the system the same question, through stat or lstat as the row demands. For
        // "to_file" this gives size 5 when followed (the bytes "12345") and 8 when not (the length
        // of the target "file.txt").
        ASSERT_EQ((c.follow ? stat : lstat)(root_.file(c.name).c_str(), &expected), 0);
        // The whole mode is compared, file type bits included, not just the permissions.
        EXPECT_EQ(st.mode, static_cast<uint32_t>(expected.st_mode));
        EXPECT_EQ(st.size, static_cast<int64_t>(expected.st_size));
        EXPECT_EQ(st.inode, static_cast<uint64_t>(expected.st_ino));
        EXPECT_EQ(st.mtime_sec, static_cast<int64_t>(expected.st_mtim.tv_sec));
        EXPECT_EQ(st.mtime_nsec, static_cast<uint32_t>(expected.st_mtim.tv_nsec));
    }
}

TEST_F(OsTree, FolderNamesLeaveOutDotsAndSayWhyAFolderCannotBeRead) {
    std::vector<std::string> names;
    ASSERT_EQ(os::folder_names(root_.path().c_str(), names), 0);
    // A folder is read in no guaranteed order, so the names are sorted before the exact
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dangling", "file.txt", "folder", "pipe", "to_file", "to_folder"}));
    // Emptied so that the last check shows that neither failing call added a name.
    names.clear();
    EXPECT_EQ(os::folder_names(root_.file("missing").c_str(), names), ENOENT);
    EXPECT_EQ(os::folder_names(root_.file("file.txt").c_str(), names), ENOTDIR);
    EXPECT_TRUE(names.empty());
}

TEST_F(OsTree, LinkTargetFillsTheCapacityWhenItMayBeLonger) {
    char target[16];
    int error = 0;
    EXPECT_EQ(os::read_link(root_.file("to_folder").c_str(), target, sizeof target, error), 6);
    // The string is built from the returned length 6, so the check does not depend on a terminator
    // after the target.
    EXPECT_EQ(std::string(target, 6), "folder");
    // "file.txt" is 8 bytes: with room for 8 the result equals the capacity,
    // so the caller cannot tell it from a longer target and refuses it.
    EXPECT_EQ(os::read_link(root_.file("to_file").c_str(), target, 8, error), 8);
    // A regular file has no target: the result is -1 and the reason arrives through the error
    // argument.
    EXPECT_EQ(os::read_link(root_.file("file.txt").c_str(), target, sizeof target, error), -1);
    EXPECT_EQ(error, EINVAL);
}

TEST(OsTreePatterns, WholePathPatternsDoNotCrossFolders) {
    struct Case {
        const char* pattern;
        const char* name;
        bool whole_path;
        bool matches;
    };
    const Case cases[] = {
        {"*.o", "main.o", false, true},
        {"*.o", "main.c", false, false},
        {"build/*", "build/x.o", true, true},
        {"build/*", "build/sub/x.o", true, false},
        {"*", "a/b", false, true},
        {"*", "a/b", true, false},
        {"[ab]?.txt", "b1.txt", false, true},
        {"[ab]?.txt", "c1.txt", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
        EXPECT_EQ(os::shell_pattern_match(c.pattern, c.name, c.whole_path), c.matches);
    }
}

}  // namespace
}  // namespace mv
