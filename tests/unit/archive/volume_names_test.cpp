// Volume names of both schemes: the extension step, counting with carry,
// the carry into the extension's first character, growth of the number,
// names without digits, and names that would not fit their buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/volume_names.h"
#include "platform/lead_bytes.h"

namespace mv {
namespace {

struct NameCase {
    const char* name;
    bool old_style;
    const char* next;
    bool counted;
};

const NameCase kCases[] = {
    // Old scheme: the first volume is the module, then .u00 ... .u99, .v00.
    {"setup.exe", true, "setup.u00", true},
    {"SETUP.EXE", true, "SETUP.u00", true},
    {"setup.sfx", true, "setup.u00", true},
    {"setup", true, "setup.u00", true},
    {"setup.", true, "setup.u00", true},
    {"setup.ulv", true, "setup.u00", true},
    {"setup.u00", true, "setup.u01", true},
    {"setup.u09", true, "setup.u10", true},
    {"setup.u98", true, "setup.u99", true},
    {"setup.u99", true, "setup.v00", true},
    {"setup.z99", true, "setup.{00", true},
    {"setup.199", true, "setup.200", true},
    {"setup.999", true, "setup.A00", true},
    {"setup.u1", true, "setup.u00", true},     // third character missing: restart
    {"setup.x", true, "setup.x00", true},
    {"setup.u0999", true, "setup.u1000", true},  // longer extensions count on
    {"dir.2\\setup.exe", true, "dir.2\\setup.u00", true},
    // New scheme: the number in the name, the extension "ulv".
    {"setup.part1.exe", false, "setup.part2.ulv", true},
    {"setup.part2.ulv", false, "setup.part3.ulv", true},
    {"setup.part9.ulv", false, "setup.part10.ulv", true},
    {"setup.part99.ulv", false, "setup.part100.ulv", true},
    {"setup.part09.ulv", false, "setup.part10.ulv", true},
    {"setup.part19.ulv", false, "setup.part20.ulv", true},
    {"setup2.part1.exe", false, "setup2.part2.ulv", true},
    {"C:\\v2\\setup.part1.exe", false, "C:\\v2\\setup.part2.ulv", true},
    {"setup.part1", false, "setup.part2", true},  // an extension other than exe/sfx stays
    {"setup.part3b1.ulv", false, "setup.part4b1.ulv", true},  // the digit nearer the '.' ends the number
    {"part3b1.ulv", false, "part3b2.ulv", true},  // no '.' further left: the last run counts
    {"a.5.ulv", false, "a.6.ulv", true},
    // New scheme without any digit in the file-name part: only the extension.
    {"setup.exe", false, "setup.ulv", false},
    {"C:\\disk1\\setup.exe", false, "C:\\disk1\\setup.ulv", false},
    {"setup", false, "setup.ulv", false},
};

TEST(VolumeNames, NextNameTable) {
    build_lead_byte_table();
    for (const NameCase& c : kCases) {
        char name[1024];
        std::strcpy(name, c.name);
        bool counted = next_volume_name(name, sizeof name, c.old_style);
        EXPECT_STREQ(name, c.next) << c.name << (c.old_style ? " old" : " new");
        EXPECT_EQ(counted, c.counted) << c.name << (c.old_style ? " old" : " new");
    }
}

TEST(VolumeNames, SequencesRunOn) {
    build_lead_byte_table();
    char name[1024] = "setup.exe";
    for (int i = 0; i < 101; ++i) ASSERT_TRUE(next_volume_name(name, sizeof name, true));
    EXPECT_STREQ(name, "setup.v00");  // u00..u99 are 100 names, then the letter moves on
    std::strcpy(name, "setup.part1.exe");
    for (int i = 0; i < 99; ++i) ASSERT_TRUE(next_volume_name(name, sizeof name, false));
    EXPECT_STREQ(name, "setup.part100.ulv");
}

TEST(VolumeNames, ResultThatDoesNotFitLeavesTheNameAlone) {
    build_lead_byte_table();
    struct Tight {
        const char* name;
        size_t capacity;
        bool old_style;
    };
    const Tight kTight[] = {
        {"setup.part9.ulv", 16, false},  // part10 needs 17 bytes
        {"setup", 9, false},             // ".ulv" needs 10
        {"setup", 9, true},
        {"s.x", 5, true},                // "s.x00" needs 6 bytes
    };
    for (const Tight& t : kTight) {
        char name[64];
        std::strcpy(name, t.name);
        EXPECT_FALSE(next_volume_name(name, t.capacity, t.old_style)) << t.name;
        EXPECT_STREQ(name, t.name);
    }
    char exact[17] = "setup.part9.ulv";
    EXPECT_TRUE(next_volume_name(exact, sizeof exact, false));
    EXPECT_STREQ(exact, "setup.part10.ulv");
    char folder_only[8] = "dir\\";
    EXPECT_FALSE(next_volume_name(folder_only, sizeof folder_only, true));
    EXPECT_STREQ(folder_only, "dir\\");
}

}  // namespace
}  // namespace mv
