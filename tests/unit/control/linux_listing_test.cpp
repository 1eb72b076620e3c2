// The lines of --list and --check.
#include <gtest/gtest.h>

#include "control/linux_listing.h"

namespace mv {
namespace {

// Passes sizes, times, names and entry kinds to list_line and compares the complete lines, which
// pins the column widths, the forward slashes, the slash behind a folder and the arrow of a link.
// check_line is then held to the same name rules behind its status word.
TEST(LinuxListing, Lines) {
    ArchiveTime t;
    t.year = 2021;
    t.month = 6;
    t.day = 15;
    t.hour = 10;
    t.minute = 20;
    // Keeps its default values: the row using it expects sixteen blanks in place of the date and
    // time, so the name column stays aligned.
    ArchiveTime none;
    const struct {
        uint64_t size;
        const ArchiveTime* time;
        const char* name;
        EntryKind kind;
        const char* target;
        const char* expected;
    } rows[] = {
        {12345, &t, "top\\sub\\deep.txt", EntryKind::File, nullptr, "       12345  2021-06-15 10:20  top/sub/deep.txt"},
        {0, &t, "top\\sub", EntryKind::Folder, nullptr, "           0  2021-06-15 10:20  top/sub/"},
        {9, &t, "lib\\libx.so", EntryKind::Link, "libx.so.1", "           9  2021-06-15 10:20  lib/libx.so -> libx.so.1"},
        {5000000000ull, &none, "big.bin", EntryKind::File, nullptr, "  5000000000                    big.bin"},
    };
    for (const auto& r : rows) EXPECT_EQ(list_line(r.size, *r.time, r.name, r.kind, r.target), r.expected);
    EXPECT_EQ(check_line(true, "a\\b.txt", EntryKind::File), "ok      a/b.txt");
    EXPECT_EQ(check_line(false, "bad.txt", EntryKind::File), "FAILED  bad.txt");
    EXPECT_EQ(check_line(true, "dir", EntryKind::Folder), "ok      dir/");
}

}  // namespace
}  // namespace mv
