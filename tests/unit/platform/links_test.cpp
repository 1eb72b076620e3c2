// The OS seam inside an entered destination that holds planted links: no
// operation goes through a link or follows one at the last component, and a
// file made where a link stands replaces the link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cerrno>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/os.h"
#include "platform/os_modes.h"
#include "support/temp_dir.h"

namespace mv {
namespace {

// Enters a destination inside a fresh folder (beside it a folder "outside"
// with one file) and goes back to the previous current folder afterwards.
class EnteredDestination : public ::testing::Test {
protected:
    // The outside paths are built before the current folder changes and used after it, so they
    // must be absolute. The links are created by relative names, so they land in dest only because
    // it has been entered first.
    void SetUp() override {
        char previous[4096];
        ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
        previous_ = previous;
        outside_ = root_.file("outside");
        ASSERT_EQ(mkdir(outside_.c_str(), 0777), 0);
        test::write_file(outside_ + "/target.txt", "secret");
        std::string dest = root_.file("dest");
        ASSERT_EQ(mkdir(dest.c_str(), 0777), 0);
        ASSERT_TRUE(os::set_current_folder(dest.c_str(), nullptr));
        ASSERT_EQ(symlink(outside_.c_str(), "dirlink"), 0);
        ASSERT_EQ(symlink((outside_ + "/target.txt").c_str(), "filelink"), 0);
        // The target does not exist. An operation that created a file through this link would make
        // missing.txt appear outside.
        ASSERT_EQ(symlink((outside_ + "/missing.txt").c_str(), "dangling"), 0);
    }
    // Leaves dest before root_ is destroyed, since members are destroyed after TearDown.
    void TearDown() override { ASSERT_TRUE(os::set_current_folder(previous_.c_str(), nullptr)); }

    // The outside folder still holds exactly its one untouched file.
    void expect_outside_untouched() {
        EXPECT_EQ(test::read_file(outside_ + "/target.txt"), std::vector<uint8_t>({'s', 'e', 'c', 'r', 'e', 't'}));
        EXPECT_FALSE(test::exists(outside_ + "/missing.txt"));
        // x is the name the create cases try to make outside.
        EXPECT_FALSE(test::exists(outside_ + "/x"));
        struct stat st;
        ASSERT_EQ(stat((outside_ + "/target.txt").c_str(), &st), 0);
        // Under a mask of 022 this expects 0644. A read-only attribute applied through a link
        // would clear the write bits and show here.
        EXPECT_EQ(st.st_mode & 0777, 0666u & ~current_umask());
    }
    // The mask can only be read by setting it, so it is 0 for a moment. No other thread may create
    // files meanwhile.
    static mode_t current_umask() {
        mode_t m = umask(0);
        umask(m);
        return m;
    }

    test::TempDir root_;
    std::string previous_, outside_;
};

TEST_F(EnteredDestination, NothingGoesThroughAFolderLink) {
    struct Case {
        const char* what;
        // Returns true when the operation got through, so each case must give false. Cases that
        // obtain a handle close it first.
        std::function<bool()> op;
    };
    const uint64_t t = 116444736000000000ull;
    Case cases[] = {
        {"create_file", [] {
             // The backslash has to act as a separator: taken as an ordinary character, it would
             // let a file with that odd name be created in dest and the case would fail.
             os::FileHandle h = os::create_file("dirlink\\x", nullptr);
             if (h != os::kInvalidHandle) os::close_file(h);
             return h != os::kInvalidHandle;
         }},
        {"open_file for update", [] {
             // The target exists, so a failure cannot be put down to a missing file.
             os::FileHandle h = os::open_file("dirlink\\target.txt", nullptr, true, false);
             if (h != os::kInvalidHandle) os::close_file(h);
             return h != os::kInvalidHandle;
         }},
        {"create_folder", [] { return os::create_folder("dirlink\\x", nullptr) == 0; }},
        {"delete_file", [] { return os::delete_file("dirlink\\target.txt", nullptr); }},
        {"set_attributes", [] { return os::set_attributes("dirlink\\target.txt", nullptr, os::kAttrReadOnly); }},
        {"move_file", [] { return os::move_file("dirlink\\target.txt", "moved.txt"); }},
        {"set_folder_times", [t] { return os::set_folder_times("dirlink\\target.txt", &t, nullptr, &t); }},
        {"absolute name", [this] {
             // The same place as in the first case, reached by a full path, so the link is found
             // in the middle of a longer name.
             std::string name = root_.file("dest/dirlink/x");
             os::FileHandle h = os::create_file(name.c_str(), nullptr);
             if (h != os::kInvalidHandle) os::close_file(h);
             return h != os::kInvalidHandle;
         }},
        {"dot-dot", [] {
             // No link is involved here; the parent step alone leads out of dest into the sibling
             // folder.
             os::FileHandle h = os::create_file("..\\outside\\x", nullptr);
             if (h != os::kInvalidHandle) os::close_file(h);
             return h != os::kInvalidHandle;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.op());
        // Checked after each operation, so damage is reported under the name of the case that
        // caused it.
        expect_outside_untouched();
    }
    EXPECT_EQ(os::get_attributes("dirlink\\target.txt", nullptr), os::kInvalidAttributes);
    EXPECT_FALSE(test::exists("moved.txt"));
}

TEST_F(EnteredDestination, AFileLinkIsReplacedByARealFile) {
    for (const char* name : {"filelink", "dangling"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(os::is_link(name, nullptr));
        // A plain open would follow the link, emptying target.txt in the first round and creating
        // missing.txt in the second.
        os::FileHandle h = os::create_file(name, nullptr);
        ASSERT_NE(h, os::kInvalidHandle);
        uint32_t done = 0;
        EXPECT_TRUE(os::write_file(h, "new", 3, &done));
        EXPECT_TRUE(os::close_file(h));
        // Needed before the read below: with the link still there, "new" could have come from the
        // file outside.
        EXPECT_FALSE(os::is_link(name, nullptr));
        EXPECT_EQ(test::read_file(name), std::vector<uint8_t>({'n', 'e', 'w'}));
        expect_outside_untouched();
    }
}

TEST_F(EnteredDestination, LinksAreSeenAsLinksNotAsTheirTargets) {
    // The link to a folder is no folder here; its attributes are those of a file.
    uint32_t a = os::get_attributes("dirlink", nullptr);
    ASSERT_NE(a, os::kInvalidAttributes);
    EXPECT_FALSE(a & os::kAttrFolder);
    // A lookup that followed this link would find nothing, so valid attributes show that the link
    // itself was examined.
    EXPECT_NE(os::get_attributes("dangling", nullptr), os::kInvalidAttributes);
    EXPECT_TRUE(os::set_attributes("filelink", nullptr, os::kAttrReadOnly));  // the link, not its target
    // One day after the start of 1970: 86400 seconds in 100 ns units, which stat reports as 86400
    // if the time reaches the target.
    const uint64_t t = 116444736000000000ull + 10000000ull * 86400;
    // The result is left unchecked; what counts is that the target's own time does not change.
    os::set_folder_times("filelink", &t, nullptr, &t);
    expect_outside_untouched();
    struct stat st;
    ASSERT_EQ(stat((outside_ + "/target.txt").c_str(), &st), 0);
    EXPECT_NE(st.st_mtim.tv_sec, 86400);
    // Removing a link removes the link only.
    EXPECT_TRUE(os::delete_file("filelink", nullptr));
    // The link to a folder goes through the file call, in keeping with its attributes above, which
    // do not mark it as a folder.
    EXPECT_TRUE(os::delete_file("dirlink", nullptr));
    EXPECT_FALSE(os::is_link("dirlink", nullptr));
    EXPECT_FALSE(os::is_link("missing-name", nullptr));
    expect_outside_untouched();
}

// Folders walked for one name are kept for the next; a folder that has since
// been removed and replaced (by a link, or by a new folder) is walked afresh.
TEST_F(EnteredDestination, AFolderReplacedAfterAWalkIsWalkedAfresh) {
    ASSERT_EQ(os::create_folder("a", nullptr), 0);
    ASSERT_EQ(os::create_folder("a\\b", nullptr), 0);
    os::FileHandle h = os::create_file("a\\b\\one", nullptr);
    ASSERT_NE(h, os::kInvalidHandle);
    os::close_file(h);
    // Replaced by a new folder: the file lands in the new one.
    ASSERT_EQ(unlink("a/b/one"), 0);
    ASSERT_EQ(rmdir("a/b"), 0);
    ASSERT_EQ(mkdir("a/b", 0777), 0);
    h = os::create_new_file("a\\b\\two", nullptr);
    ASSERT_NE(h, os::kInvalidHandle);
    os::close_file(h);
    EXPECT_TRUE(test::exists("a/b/two"));
    EXPECT_NE(os::get_attributes("a\\b\\two", nullptr), os::kInvalidAttributes);
    // Replaced by a link: nothing goes through it.
    ASSERT_EQ(unlink("a/b/two"), 0);
    ASSERT_EQ(rmdir("a/b"), 0);
    ASSERT_EQ(symlink(outside_.c_str(), "a/b"), 0);
    EXPECT_EQ(os::create_new_file("a\\b\\x", nullptr), os::kInvalidHandle);
    EXPECT_EQ(os::create_file("a\\b\\x", nullptr), os::kInvalidHandle);
    EXPECT_NE(os::create_folder("a\\b\\x", nullptr), 0);
    EXPECT_EQ(os::get_attributes("a\\b\\target.txt", nullptr), os::kInvalidAttributes);
    expect_outside_untouched();
}

// A link anywhere on a name's way is seen, also after the folders of an
// earlier walk were replaced by one; missing parts and files on the way are
// no link. The same answers as the walk prefix by prefix.
TEST_F(EnteredDestination, ALinkOnTheWayIsSeenAlsoAfterAFolderWasReplaced) {
    ASSERT_EQ(mkdir("a", 0777), 0);
    ASSERT_EQ(mkdir("a/b", 0777), 0);
    test::write_file("a/file", "f");
    struct Case {
        const char* name;
        bool link;
    };
    const Case cases[] = {
        {"a/b", false},        {"a/b/c", false},       {"a/file", false},   {"a/file/x", false},
        {"missing/x", false},  {"dirlink", true},      {"dirlink/x", true}, {"filelink", true},
        {"dangling", true},    {"a/../dirlink", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(os::path_has_link(c.name), c.link);
        EXPECT_EQ(os::path_has_link_by_prefixes(c.name), c.link);
    }
    EXPECT_FALSE(os::path_has_link("a/b/c"));  // walks a and b
    ASSERT_EQ(rmdir("a/b"), 0);
    ASSERT_EQ(symlink(outside_.c_str(), "a/b"), 0);
    EXPECT_TRUE(os::path_has_link("a/b/c"));
    EXPECT_TRUE(os::path_has_link("a/b"));
}

// A new file is made only where nothing stands: not over a file, a link (to
// a file, dangling, or to a folder), nor where a folder on the way is missing.
TEST_F(EnteredDestination, ANewFileIsMadeOnlyWhereTheNameIsFree) {
    test::write_file("kept.txt", "kept");
    struct Case {
        const char* name;
        bool made;
        int error;
    };
    const Case cases[] = {
        {"free.txt", true, 0},          {"kept.txt", false, EEXIST},     {"filelink", false, EEXIST},
        {"dangling", false, EEXIST},    {"dirlink", false, EEXIST},      {"dirlink\\x", false, ELOOP},
        {"no\\such\\x", false, ENOENT}, {"any?name:as|Linux<takes>", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errno = 0;
        os::FileHandle h = os::create_new_file(c.name, nullptr);
        EXPECT_EQ(h != os::kInvalidHandle, c.made);
        if (h != os::kInvalidHandle) os::close_file(h);
        else EXPECT_EQ(errno, c.error);
    }
    // Held to the Windows rules (an entry of a Windows host), such a name is refused.
    os::hold_to_windows_names(true);
    errno = 0;
    EXPECT_EQ(os::create_new_file("bad?name", nullptr), os::kInvalidHandle);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(os::create_folder("bad:folder", nullptr), 1);
    os::hold_to_windows_names(false);
    EXPECT_FALSE(test::exists("bad?name"));
    EXPECT_EQ(test::read_file("kept.txt"), std::vector<uint8_t>({'k', 'e', 'p', 't'}));
    EXPECT_TRUE(os::is_link("filelink", nullptr));
    EXPECT_TRUE(os::is_link("dangling", nullptr));
    EXPECT_FALSE(test::exists(outside_ + "/missing.txt"));
    expect_outside_untouched();
}

TEST_F(EnteredDestination, FileIdentityTellsOneFileUnderTwoNames) {
    test::write_file("a.txt", "a");
    test::write_file("b.txt", "b");
    // A hard link gives one file two names. The second is looked up by its full path, so identity
    // must not depend on how the name is written.
    ASSERT_EQ(link("a.txt", "a2.txt"), 0);
    os::FileIdentity a, a2, b, via_link, of_handle;
    ASSERT_TRUE(os::file_identity("a.txt", nullptr, &a));
    ASSERT_TRUE(os::file_identity(root_.file("dest/a2.txt").c_str(), nullptr, &a2));
    ASSERT_TRUE(os::file_identity("b.txt", nullptr, &b));
    EXPECT_TRUE(os::same_identity(a, a2));
    EXPECT_FALSE(os::same_identity(a, b));
    // A link is a file of its own, not the file it points to.
    ASSERT_TRUE(os::file_identity("filelink", nullptr, &via_link));
    os::FileIdentity target;
    ASSERT_TRUE(os::file_identity((outside_ + "/target.txt").c_str(), nullptr, &target));
    EXPECT_FALSE(os::same_identity(via_link, target));
    os::FileHandle h = os::open_file("b.txt", nullptr, false, false);
    ASSERT_NE(h, os::kInvalidHandle);
    // An identity taken from an open handle must equal the one taken by name, and it is compared
    // after the handle has been closed.
    ASSERT_TRUE(os::handle_identity(h, &of_handle));
    os::close_file(h);
    EXPECT_TRUE(os::same_identity(of_handle, b));
    EXPECT_FALSE(os::file_identity("missing-name", nullptr, &b));
}

}  // namespace
}  // namespace mv
