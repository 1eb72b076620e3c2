// File-system services on names: folder creation results, path creation,
// finds and folder times.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>

#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace mv {
namespace {

// Archive-style names ('\\' separators) below the test folder.
std::string win(const test::TempDir& d, const std::string& rel) { return d.path() + "\\" + rel; }

TEST(FileSystem, CreateFolderResults) {
    test::TempDir d;
    // The order matters: the second call gets 1 only because this one has made the folder.
    EXPECT_EQ(create_folder(win(d, "a").c_str(), nullptr, 0), 0);
    EXPECT_EQ(create_folder(win(d, "a").c_str(), nullptr, 0), 1);          // exists
    EXPECT_EQ(create_folder(win(d, "x\\y").c_str(), nullptr, 0), 2);       // parent missing
}

TEST(FileSystem, CreateFolderPath) {
    test::TempDir d;
    // The trailing separator makes b a folder of the path too, so it is created even though the
    // last argument is false.
    create_folder_path(win(d, "a\\b\\").c_str(), nullptr, false);
    EXPECT_TRUE(is_folder_attributes(get_attributes(win(d, "a\\b").c_str(), nullptr)));
    create_folder_path(win(d, "p\\q").c_str(), nullptr, true);  // skip the last part
    EXPECT_TRUE(is_folder_attributes(get_attributes(win(d, "p").c_str(), nullptr)));
    EXPECT_FALSE(file_exists(win(d, "p\\q").c_str(), nullptr));
    // p exists from the call before; a part that is already there does not stop the rest from
    // being made.
    create_folder_path(win(d, "p\\q").c_str(), nullptr, false);
    EXPECT_TRUE(is_folder_attributes(get_attributes(win(d, "p\\q").c_str(), nullptr)));
}

TEST(FileSystem, FindsSkipDotsAndRefuseWildcardsForOne) {
    test::TempDir d;
    test::write_file(d.file("one.txt"), "1");
    test::write_file(d.file("two.txt"), "22");
    create_folder(win(d, "sub").c_str(), nullptr, 0);
    FileFinder finder;
    start_find(finder, win(d, "*").c_str());
    // A set, because the order in which a folder lists its entries is not fixed. Found names carry
    // the whole path, so the test folder's length plus one separator is skipped before comparing.
    std::set<std::string> names;
    FoundFile f;
    while (next_found(finder, f)) names.insert(f.name + d.path().size() + 1);
    EXPECT_EQ(names, (std::set<std::string>{"one.txt", "two.txt", "sub"}));

    FoundFile one;
    // The pattern would match one.txt, so the refusal comes from the wildcard and not from a
    // missing file.
    EXPECT_FALSE(find_one(win(d, "o*.txt").c_str(), nullptr, one));
    ASSERT_TRUE(find_one(win(d, "two.txt").c_str(), nullptr, one));
    EXPECT_EQ(one.size, 2u);
    EXPECT_FALSE(one.is_folder);
    ASSERT_TRUE(find_one(win(d, "sub").c_str(), nullptr, one));
    EXPECT_TRUE(one.is_folder);

    FileFinder empty;
    start_find(empty, "");
    EXPECT_FALSE(next_found(empty, f));
}

TEST(FileSystem, ReadOnlyFolderKeepsItsAttributeAfterTimes) {
    test::TempDir d;
    std::string folder = win(d, "ro");
    ASSERT_EQ(create_folder(folder.c_str(), nullptr, 0), 0);
    // 0x11 is the read-only bit 0x01 together with the folder bit 0x10.
    ASSERT_TRUE(set_attributes(folder.c_str(), nullptr, 0x11));
    ArchiveTime t;
    t.year = 2010;
    t.month = 5;
    t.day = 6;
    // The first time pointer is the modification time, which stat reads back below. Setting it
    // must work on a read-only folder and leave that bit in place.
    set_folder_times(folder.c_str(), &t, nullptr, nullptr);
    EXPECT_TRUE(get_attributes(folder.c_str(), nullptr) & 0x01);
    struct stat st;
    ASSERT_EQ(stat(d.file("ro").c_str(), &st), 0);
    struct tm local;
    localtime_r(&st.st_mtime, &local);
    EXPECT_EQ(local.tm_year + 1900, 2010);
    // Takes the read-only bit off again before the temporary folder goes out of scope.
    set_attributes(folder.c_str(), nullptr, 0x10);
}

}  // namespace
}  // namespace mv
