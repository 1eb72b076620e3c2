// The last steps of an extraction: links after every file, folders finished
// deepest first after their contents, and what is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/finishing_steps.h"
#include "support/temp_dir.h"

namespace mv {
namespace {

// One refusal as run() hands it to the callback. The name is copied into a string, so it can still
// be compared after run() has returned.
struct Refused {
    std::string name;
    StepRefusal why;
    int code;
};

// The context is the pointer given as run()'s second argument. The cast is unchecked, so callers
// must pass a std::vector<Refused>. Appending keeps the order in which refusals are reported.
void collect(void* context, const char* name, StepRefusal why, int code) {
    static_cast<std::vector<Refused>*>(context)->push_back(Refused{name, why, code});
}

// Reads the link itself, not what it points to. readlink writes no terminator, so one byte of the
// buffer stays free for it. "(none)" stands for a missing name as well as for something that is no
// link.
std::string link_of(const std::string& path) {
    char buffer[256];
    ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (n < 0) return "(none)";
    buffer[n] = 0;
    return buffer;
}

ArchiveTime at(uint32_t year, uint32_t minute) {
    ArchiveTime t;
    t.year = year;
    t.month = 6;
    t.day = 15;
    t.hour = 10;
    t.minute = minute;
    return t;
}

// Turns 100 ns units since 1601 into whole seconds since 1970, the unit of st_mtime. For example,
// 116444736000000000 / 10000000 is 11644473600, which gives 0.
int64_t seconds_of(const ArchiveTime& t) {
    uint64_t ft = 0;
    time_to_filetime(t, &ft);
    return static_cast<int64_t>(ft / 10000000ull) - 11644473600ll;
}

class FinishingStepsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The mask is fixed so that mkdir with 0755 yields exactly 0755, which a later test
        // compares. It belongs to the whole process, so TearDown puts it back.
        saved_ = umask(022);
        ASSERT_EQ(mkdir(p("lib").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(p("a").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(p("a/b").c_str(), 0755), 0);
        test::write_file(p("lib/libx.so.1"), "elf");
        test::write_file(p("a/b/f.txt"), "x");
    }
    void TearDown() override {
        // A test may leave these folders without write permission, which would block removing
        // their entries. This runs before the member dir is destroyed.
        chmod(p("a/b").c_str(), 0755);
        chmod(p("a").c_str(), 0755);
        umask(saved_);
    }
    std::string p(const std::string& inside) const { return dir.path() + "/" + inside; }
    test::TempDir dir;
    mode_t saved_ = 0;
};

// Links are made as stored, wherever they point (and counted when they point
// outside); a link whose folder is a link is refused, and nothing is made
// through one.
TEST_F(FinishingStepsTest, LinksAreMadeAsStoredButNeverThroughALink) {
    FinishingSteps steps;
    // (name inside the destination, target, made?)
    const struct {
        const char* inside;
        const char* target;
        bool made;
        StepRefusal why;
    } rows[] = {
        {"lib/libx.so", "libx.so.1", true, StepRefusal::SystemError},
        {"a/b/up", "../../lib", true, StepRefusal::SystemError},
        {"lib/passwd", "/etc/passwd", true, StepRefusal::SystemError},
        {"a/out", "../../outside", true, StepRefusal::SystemError},
        {"a/dangling", "../a/../../nowhere", true, StepRefusal::SystemError},
        // A name whose folder is a link made just before: refused.
        {"a/b/up/through", "libx.so.1", false, StepRefusal::ThroughLink},
        {"lib/passwd/through", "x", false, StepRefusal::ThroughLink},
    };
    for (const auto& r : rows) steps.add_link(p(r.inside).c_str(), r.inside, r.target, false, ArchiveTime{});
    std::vector<Refused> refused;
    EXPECT_EQ(steps.run(collect, &refused), 2);
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(steps.links_made_outside(), 3u);
    size_t next = 0;
    for (const auto& r : rows) {
        if (r.made) {
            EXPECT_EQ(link_of(p(r.inside)), r.target) << r.inside;
            continue;
        }
        EXPECT_EQ(link_of(p(r.inside)), "(none)") << r.inside;
        ASSERT_LT(next, refused.size());
        EXPECT_EQ(refused[next].name, p(r.inside));
        EXPECT_EQ(refused[next].why, r.why) << r.inside;
        ++next;
    }
    // Nothing was written through the link into lib/.
    EXPECT_FALSE(test::exists(p("lib/through")));
}

TEST_F(FinishingStepsTest, APlantedLinkIsReplacedOnlyWhenAsked) {
    ASSERT_EQ(symlink("/etc", p("lib/planted").c_str()), 0);
    FinishingSteps steps;
    steps.add_link(p("lib/planted").c_str(), "lib/planted", "libx.so.1", false, ArchiveTime{});
    std::vector<Refused> refused;
    EXPECT_EQ(steps.run(collect, &refused), 1);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].why, StepRefusal::SystemError);
    EXPECT_EQ(refused[0].code, EEXIST);
    EXPECT_EQ(link_of(p("lib/planted")), "/etc");
    steps.add_link(p("lib/planted").c_str(), "lib/planted", "libx.so.1", true, ArchiveTime{});
    EXPECT_EQ(steps.run(collect, &refused), 0);
    EXPECT_EQ(link_of(p("lib/planted")), "libx.so.1");
}

TEST_F(FinishingStepsTest, FoldersAndLinksGetTimesAndModesAfterTheirContents) {
    FinishingSteps steps;
    // The archive lists the outer folder first; its contents change it later.
    steps.add_folder(p("a").c_str(), at(2021, 1), true, 040555);
    steps.add_folder(p("a/b").c_str(), at(2020, 2), true, 040750);
    steps.add_link(p("a/b/l").c_str(), "a/b/l", "f.txt", false, at(2019, 3));
    // A link to a file gets its own time; the file keeps its own.
    struct stat st;
    ASSERT_EQ(stat(p("lib/libx.so.1").c_str(), &st), 0);
    const time_t file_time = st.st_mtime;
    steps.add_link(p("lib/libx.so").c_str(), "lib/libx.so", "libx.so.1", false, at(2018, 4));
    std::vector<Refused> refused;
    EXPECT_EQ(steps.run(collect, &refused), 0);
    EXPECT_EQ(link_of(p("a/b/l")), "f.txt");  // made before a/b lost its write permission
    ASSERT_EQ(lstat(p("a/b/l").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, seconds_of(at(2019, 3)));
    ASSERT_EQ(lstat(p("lib/libx.so").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, seconds_of(at(2018, 4)));
    ASSERT_EQ(stat(p("lib/libx.so.1").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, file_time);
    ASSERT_EQ(stat(p("a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, seconds_of(at(2021, 1)));
    EXPECT_EQ(st.st_mode & 07777, 0555u);
    ASSERT_EQ(stat(p("a/b").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, seconds_of(at(2020, 2)));
    EXPECT_EQ(st.st_mode & 07777, 0750u);
}

TEST_F(FinishingStepsTest, AFolderThatBecameALinkIsLeftAlone) {
    ASSERT_EQ(symlink("a", p("fake").c_str()), 0);
    FinishingSteps steps;
    // Both the mode and the date differ from what SetUp left on a, so following the link would
    // show in either check below.
    steps.add_folder(p("fake").c_str(), at(2001, 0), true, 040700);
    std::vector<Refused> refused;
    EXPECT_EQ(steps.run(collect, &refused), 1);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].why, StepRefusal::ThroughLink);
    struct stat st;
    ASSERT_EQ(stat(p("a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);  // the folder behind the link kept its mode
    EXPECT_NE(st.st_mtime, seconds_of(at(2001, 0)));
}

}  // namespace
}  // namespace mv
