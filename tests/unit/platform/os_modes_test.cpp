// Unix permission bits, symbolic links and error reasons at the OS seam, and
// the rule that decides which link targets are recreated.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/link_target.h"
#include "platform/os_modes.h"
#include "support/temp_dir.h"

namespace mv {
namespace {

// The link's own name decides how far its target may climb. "a/b/l" lies two folders deep, so
// "../../top.txt" lands in the destination and passes, while a third ".." leaves it and fails. For
// "l" at the top, a single ".." is already too many.
TEST(LinkTarget, OnlyRelativeTargetsThatStayInside) {
    const struct {
        const char* name;
        const char* target;
        bool inside;
    } rows[] = {
        {"lib/libx.so", "libx.so.1", true},
        {"lib/libx.so", "./libx.so.1", true},
        {"a/b/l", "../../top.txt", true},       // climbs to the destination itself
        {"a/b/l", "../../../etc/passwd", false},
        {"l", "..", false},
        {"a/l", "..", true},
        {"a/l", "../b/c/d", true},
        {"a/l", "b/../../x", false},           // ".." after a name: could climb through a link
        {"a/l", "b/..", false},
        {"l", "/etc/passwd", false},
        {"l", "", false},
        {"l", "sub//x/./y", true},
        {"a//b/./l", "../../x", true},         // empty and "." components of the name do not count
        {"../l", "x", false},                  // a name that is not a safe local name
        {"", "x", false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(link_target_stays_inside(r.name, r.target), r.inside) << r.name << " -> " << r.target;
}

TEST(LinkTarget, TypeBits) {
    // The file type sits above the twelve permission bits. The link type 0120000 contains the
    // regular-file bit 0100000, so the whole type field has to be compared; testing one bit would
    // mix the two up.
    EXPECT_TRUE(is_unix_link(0120777));
    EXPECT_FALSE(is_unix_link(0100644));
    EXPECT_TRUE(is_unix_folder(040755));
    EXPECT_FALSE(is_unix_folder(0120777));
}

class OsModes : public ::testing::Test {
protected:
    // The umask belongs to the whole process, so the previous value that umask() returns is kept
    // and put back in TearDown.
    void SetUp() override { saved_ = umask(022); }
    void TearDown() override { umask(saved_); }
    // lstat describes a link itself rather than what it points to. The mask 07777 keeps setuid,
    // setgid and sticky, so a special bit that slipped through would show. The failure value lies
    // above 07777 and so matches no expected mode.
    static uint32_t mode_of(const std::string& path) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) return 0xFFFFFFFFu;
        return st.st_mode & 07777;
    }
    test::TempDir dir;
    mode_t saved_ = 0;
};

TEST_F(OsModes, PermissionBitsLessTheMaskAndNeverTheSpecialBits) {
    ASSERT_TRUE(os::keeps_unix_modes());
    ASSERT_EQ(os::creation_mask(), 022u);  // read once; the tests run with 022
    const struct {
        uint32_t stored;
        uint32_t expected;
    } rows[] = {
        {0100600, 0600}, {0100755, 0755}, {0100644, 0644}, {0104755, 0755},  // setuid dropped
        {0102755, 0755}, {0101777, 0755},  // setgid, sticky dropped; group/other write masked
        {0100000, 0000}, {0100666, 0644},
    };
    std::string f = dir.file("f");
    test::write_file(f, "x");
    // Each expected value is stored & 0777 & ~022: 0101777 gives 0777, then 0755. The rows share
    // one file, so each call must replace the bits left by the row before; 0644 has to come back
    // after 0000.
    for (const auto& r : rows) {
        EXPECT_TRUE(os::apply_unix_mode(f.c_str(), r.stored)) << std::oct << r.stored;
        EXPECT_EQ(mode_of(f), r.expected) << std::oct << r.stored;
    }
    // A folder takes its bits too; back-slashed archive names are local names.
    std::string d = dir.file("d");
    // The folder starts at 0700 so that 0751 proves a change. The mask takes nothing from 0751,
    // which has no write bit for group or others.
    ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
    EXPECT_TRUE(os::apply_unix_mode((dir.path() + "\\d").c_str(), 040751));
    EXPECT_EQ(mode_of(d), 0751u);
    EXPECT_FALSE(os::apply_unix_mode(dir.file("missing").c_str(), 0100644));
}

TEST_F(OsModes, AModeIsNeverAppliedThroughALink) {
    std::string victim = dir.file("victim"), link = dir.file("planted");
    test::write_file(victim, "secret");
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    // Had the call followed the link, the victim would have become 0755 under the mask. Checking
    // the victim as well as the result catches a call that reports failure after changing it.
    EXPECT_FALSE(os::apply_unix_mode(link.c_str(), 0100777));
    EXPECT_EQ(mode_of(victim), 0600u);
}

TEST_F(OsModes, LinksOnTheWayAreFound) {
    std::string real = dir.file("real");
    ASSERT_EQ(mkdir(real.c_str(), 0755), 0);
    test::write_file(real + "/f", "x");
    // The relative target "real" is resolved from the folder that holds the link, so "via" leads
    // to the real folder.
    ASSERT_EQ(symlink("real", dir.file("via").c_str()), 0);
    EXPECT_FALSE(os::path_has_link((real + "/f").c_str()));
    // Components that do not exist are not links, so a missing tail alone gives false. Below "via"
    // the answer stays true even when the last component is missing.
    EXPECT_FALSE(os::path_has_link((real + "/not/there").c_str()));
    EXPECT_TRUE(os::path_has_link(dir.file("via").c_str()));
    EXPECT_TRUE(os::path_has_link((dir.file("via") + "/f").c_str()));
    EXPECT_TRUE(os::path_has_link((dir.file("via") + "/missing").c_str()));
}

TEST_F(OsModes, LinksAreMadeAndReplacedOnlyWhenAsked) {
    std::string name = dir.file("l");
    // The result is 0 or an errno value. The target does not exist here, which is fine because a
    // symbolic link stores its target only as text.
    EXPECT_EQ(os::create_symbolic_link("target-a", name.c_str(), false), 0);
    char buffer[64] = {};
    ASSERT_GT(readlink(name.c_str(), buffer, sizeof buffer - 1), 0);
    EXPECT_STREQ(buffer, "target-a");
    EXPECT_EQ(os::create_symbolic_link("target-b", name.c_str(), false), EEXIST);
    EXPECT_EQ(os::create_symbolic_link("target-b", name.c_str(), true), 0);
    ssize_t n = readlink(name.c_str(), buffer, sizeof buffer - 1);
    ASSERT_GT(n, 0);
    // readlink writes no terminator. The first read relied on the zeroed buffer; this one reuses
    // it, so the end is set from the returned length.
    buffer[n] = 0;
    EXPECT_STREQ(buffer, "target-b");
    std::string folder = dir.file("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // Asking for replacement covers an existing link but not a folder, which is reported as
    // EISDIR.
    EXPECT_EQ(os::create_symbolic_link("x", folder.c_str(), true), EISDIR);
}

TEST(OsErrors, ReasonsInWords) {
    char reason[128];
    os::error_reason(ENOENT, reason, sizeof reason);
    EXPECT_STREQ(reason, "No such file or directory");
    os::error_reason(EROFS, reason, sizeof reason);
    EXPECT_STREQ(reason, "Read-only file system");
    os::error_reason(0, reason, sizeof reason);
    EXPECT_STREQ(reason, "");
    // Five bytes hold four characters and the terminator, so a long reason is cut but still ends
    // properly.
    char small[5];
    os::error_reason(ENOENT, small, sizeof small);
    EXPECT_STREQ(small, "No s");
    errno = EACCES;
    EXPECT_EQ(os::last_error(), EACCES);
}

}  // namespace
}  // namespace mv
