// Command-line tail and silent switch.
#include <gtest/gtest.h>

#include "control/command_line.h"

namespace mv {
namespace {

struct Case {
    const char* raw;
    const char* tail;
    bool silent;
};

TEST(CommandLine, TailAndSilentSwitch) {
    const Case cases[] = {
        {"setup.exe", "", false},
        {"setup.exe -s", " -s", true},
        {"setup.exe -S", " -S", true},
        {"setup.exe /S", " /S", true},
        {"setup.exe/S", "/S", true},
        {"setup.exe x/s", " x/s", true},        // a slash needs no space before it
        {"setup.exe -s1", " -s1", false},       // the letter must end the switch
        {"setup.exe a-s", " a-s", false},       // '-' must be first or follow a space
        {"setup.exe \"-s\"", " \"-s\"", false}, // inside quotes
        {"setup.exe \"a b\" -s", " \"a b\" -s", true},
        {"setup.exe    ", "", false},           // spaces only: emptied
        {"\"C:\\My Files\\setup.exe\" -s", " -s", true},
        {"\"C:\\My Files\\setup.exe\"", "", false},
        {"\"C:\\unterminated -s", "", false},   // no closing quote: no tail
        {"C:/dir/setup.exe", "/dir/setup.exe", false},
        {"setup.exe -x -s /q", " -x -s /q", true},
        {"setup.exe -sx", " -sx", false},
    };
    for (const Case& c : cases) {
        CommandLine cl;
        parse_command_line(c.raw, cl);
        EXPECT_STREQ(cl.tail, c.tail) << c.raw;
        EXPECT_EQ(cl.silent, c.silent) << c.raw;
    }
}

}  // namespace
}  // namespace mv
