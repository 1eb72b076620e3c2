// The install record's lines, and the creation journal taking an install
// back or letting it stand: files set aside come back, what the run made
// goes, what was there before stays.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/creation_journal.h"
#include "platform/disk_file.h"
#include "platform/file_system.h"
#include "platform/install_record_format.h"
#include "platform/os.h"
#include "platform/set_aside.h"
#include "support/temp_dir.h"

namespace mv {
namespace {

std::string line_of(const char* head, std::vector<const char*> fields) {
    char out[4096];
    EXPECT_TRUE(format_record_line(head, fields.data(), static_cast<int>(fields.size()), out, sizeof out));
    return out;
}

TEST(InstallRecord, FieldsSurviveTheRoundTrip) {
    // Names with the separators, the escape character, control characters
    // and spaces (which separate the fields) come back byte for byte.
    const std::vector<std::vector<const char*>> cases = {
        {"R", "dir\\a b.txt.mossvik-old", "dir\\a b.txt"},
        {"F", "12", "0A1B2C3D", "100% sure\\x"},
        {"D", "line\nbreak\tand\x01"},
        {"L", "/home/u/.local/share/applications/caf\xc3\xa9.desktop"},
        {"G", "HKCU", "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\MossvikSFX-1", "*"},
    };
    for (const auto& c : cases) {
        std::vector<const char*> fields(c.begin() + 1, c.end());
        std::string line = line_of(c[0], fields);
        ASSERT_EQ(line.back(), '\n');
        EXPECT_EQ(line.find('\n'), line.size() - 1) << line;  // one line, whatever the names hold
        RecordLine parsed;
        ASSERT_TRUE(parse_record_line(line.data(), line.size() - 1, parsed)) << line;
        EXPECT_EQ(parsed.kind, c[0][0]);
        ASSERT_EQ(parsed.fields, static_cast<int>(fields.size()));
        for (size_t i = 0; i < fields.size(); ++i) EXPECT_STREQ(parsed.field[i], fields[i]) << line;
    }
}

TEST(InstallRecord, LinesThatAreNotActedUpon) {
    const char* const bad[] = {
        "F 12 0A1B2C3 short-crc",   // seven hex digits
        "F 1x 0A1B2C3D size",       // not a number
        "R only-one-name",          // a set-aside needs both names
        "Q name",                   // no such kind
        "D %4",                     // an escape cut short
        "D",                        // no name
    };
    for (const char* line : bad) {
        RecordLine parsed;
        EXPECT_FALSE(parse_record_line(line, std::strlen(line), parsed)) << line;
    }
}

struct Seen {
    std::vector<std::string> names;
};

void collect(const RecordLine& l, void* context) {
    static_cast<Seen*>(context)->names.push_back(l.kind == 'H' ? l.word : l.field[l.fields - 1]);
}

TEST(InstallRecord, WholeTextAndItsVersion) {
    // A last line without its end was cut short while being written (a
    // crash): "C dir\\fil" may be the start of another name, and is skipped.
    std::string text = "mossvik-install 1\nstatus running\nD dir\nC dir\\file.txt\nC dir\\fil";
    Seen seen;
    ASSERT_TRUE(for_each_record_line(text.data(), text.size(), collect, &seen));
    EXPECT_EQ(seen.names, (std::vector<std::string>{"status", "dir", "dir\\file.txt"}));
    for (const char* other : {"mossvik-install 2\nD x\n", "mossvik-install\nD x\n", "something else\n", ""}) {
        Seen none;
        EXPECT_FALSE(for_each_record_line(other, std::strlen(other), collect, &none)) << other;
        EXPECT_TRUE(none.names.empty());
    }
}

bool less_int(const void* a, const void* b) { return *static_cast<const int*>(a) < *static_cast<const int*>(b); }

TEST(InstallRecord, SortItems) {
    const std::vector<std::vector<int>> cases = {
        {}, {1}, {2, 1}, {5, 5, 1, 5}, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1, 40, 13, 4, 1, 100, 3},
    };
    for (auto c : cases) {
        auto expected = c;
        std::sort(expected.begin(), expected.end());
        sort_items(c.data(), c.size(), sizeof(int), less_int);
        EXPECT_EQ(c, expected);
    }
    std::vector<int> many;
    for (int i = 0; i < 5000; ++i) many.push_back((i * 7919) % 5003);
    auto expected = many;
    std::sort(expected.begin(), expected.end());
    sort_items(many.data(), many.size(), sizeof(int), less_int);
    EXPECT_EQ(many, expected);
}

// A destination holding a file the install replaces and one it leaves; the
// install replaces the first, adds a file in a new folder.
struct Install {
    test::TempDir d;
    std::string replaced = d.file("a.txt"), kept = d.file("keep.txt"), folder = d.file("new"),
                added = d.file("new/b.txt");

    Install() {
        test::write_file(replaced, "before");
        test::write_file(kept, "mine");
        start_creation_journal();
        set_journal_base(d.path().c_str());
        EXPECT_TRUE(set_aside(replaced.c_str(), nullptr));
        EXPECT_FALSE(test::exists(replaced));  // renamed, the name is free
        DiskFile f;
        EXPECT_TRUE(f.create_new(replaced.c_str(), nullptr));
        f.write("after", 5);
        f.close();
        EXPECT_EQ(create_folder(folder.c_str(), nullptr, 0), 0);
        DiskFile g;
        EXPECT_TRUE(g.create_new(added.c_str(), nullptr));
        g.close();
    }
    ~Install() { end_creation_journal(); }
};

TEST(CreationJournal, UndoBringsTheTreeBack) {
    Install i;
    undo_creations();
    EXPECT_EQ(test::read_file(i.replaced), std::vector<uint8_t>({'b', 'e', 'f', 'o', 'r', 'e'}));
    EXPECT_EQ(test::read_file(i.kept), std::vector<uint8_t>({'m', 'i', 'n', 'e'}));
    EXPECT_FALSE(test::exists(i.added));
    EXPECT_FALSE(test::exists(i.folder));
    EXPECT_FALSE(test::exists(i.replaced + kAsideSuffix));
    EXPECT_FALSE(creation_journal_kept());
}

TEST(CreationJournal, CommitKeepsTheNewAndDropsTheOld) {
    Install i;
    commit_creations();
    EXPECT_EQ(test::read_file(i.replaced), std::vector<uint8_t>({'a', 'f', 't', 'e', 'r'}));
    EXPECT_TRUE(test::exists(i.added));
    EXPECT_FALSE(test::exists(i.replaced + kAsideSuffix));
    EXPECT_FALSE(creation_journal_kept());
}

TEST(CreationJournal, SetAsideNeedsAJournalAndLeavesFoldersAndLinksAlone) {
    test::TempDir d;
    std::string file = d.file("x.txt"), folder = d.file("sub");
    test::write_file(file, "x");
    ASSERT_EQ(create_folder(folder.c_str(), nullptr, 0), 0);
    EXPECT_FALSE(set_aside(file.c_str(), nullptr));  // no install under way: replaced in place
    start_creation_journal();
    EXPECT_FALSE(set_aside(folder.c_str(), nullptr));  // a file cannot take a folder's place
    std::string link = d.file("link");
    ASSERT_EQ(symlink("x.txt", link.c_str()), 0);
    EXPECT_FALSE(set_aside(link.c_str(), nullptr));  // replaced in place, never followed
    EXPECT_TRUE(test::exists(link));
    std::string shared = d.file("shared.txt"), other_name = d.file("other-name.txt");
    test::write_file(shared, "s");
    ASSERT_EQ(::link(shared.c_str(), other_name.c_str()), 0);
    EXPECT_FALSE(set_aside(shared.c_str(), nullptr));  // its other name would keep the old data anyway
    EXPECT_TRUE(test::exists(shared));
    // The first aside name taken: the next number.
    test::write_file(file + kAsideSuffix, "older");
    EXPECT_TRUE(set_aside(file.c_str(), nullptr));
    EXPECT_TRUE(test::exists(file + kAsideSuffix + "2"));
    undo_creations();
    EXPECT_TRUE(test::exists(file));
    EXPECT_TRUE(test::exists(file + kAsideSuffix));  // not the install's
}

}  // namespace
}  // namespace mv
