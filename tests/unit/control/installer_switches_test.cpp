// The Windows installer switches, and the tail that goes on to Setup.
#include <gtest/gtest.h>

#include <cstring>

#include "control/installer_switches.h"

namespace mv {
namespace {

TEST(InstallerSwitches, TakenOutOfTheTail) {
    struct {
        const char* tail;
        const char* left;
        const char* destination;
        const char* log;
        int32_t overwrite;
    } cases[] = {
        {" /s", " /s", "", "", 0},
        {" /S /D=C:\\Program Files\\Tundra", " /S", "C:\\Program Files\\Tundra", "", 0},
        {" /D=C:\\Tundra  ", "", "C:\\Tundra", "", 0},                   // trailing spaces dropped
        {" /d=\"C:\\With Quotes\"", "", "C:\\With Quotes", "", 0},
        {" /log=C:\\run.log /s", " /s", "", "C:\\run.log", 0},
        {" /LOG=\"C:\\my logs\\run.log\" -x", " -x", "", "C:\\my logs\\run.log", 0},
        {" /overwrite=all /s", " /s", "", "", 1},
        {" /Overwrite=SKIP", "", "", "", 2},
        {" /overwrite=maybe", " /overwrite=maybe", "", "", 0},          // not ours: passed on
        {" \"a /D=inside quotes\" /s", " \"a /D=inside quotes\" /s", "", "", 0},  // part of a quoted argument
        {" a/D=x", " a/D=x", "", "", 0},                                // a switch follows a space
        {"/dir/setup.exe /s", "/dir/setup.exe /s", "", "", 0},
        {" /log=a.txt /overwrite=skip /D=C:\\x y", "", "C:\\x y", "a.txt", 2},
        {" -x /relaunched /D=C:\\x", " -x", "C:\\x", "", 0},
        {" /relaunchedx", " /relaunchedx", "", "", 0},
        // Quoted as a whole, as a program quotes an argument with spaces.
        {" /s \"/log=C:\\my log.txt\" \"/D=C:\\My Apps\"", " /s", "C:\\My Apps", "C:\\my log.txt", 0},
        {" \"/other=x y\" -z", " \"/other=x y\" -z", "", "", 0},
        {" \"/D=unterminated", " \"/D=unterminated", "", "", 0},
    };
    for (const auto& c : cases) {
        char tail[1024];
        std::strcpy(tail, c.tail);
        InstallerSwitches s;
        take_installer_switches(tail, s);
        EXPECT_STREQ(tail, c.left) << c.tail;
        EXPECT_STREQ(s.destination, c.destination) << c.tail;
        EXPECT_STREQ(s.log_file, c.log) << c.tail;
        EXPECT_EQ(s.overwrite, c.overwrite) << c.tail;
        EXPECT_EQ(s.relaunched, std::strstr(c.tail, "/relaunched ") != nullptr) << c.tail;
    }
}

}  // namespace
}  // namespace mv
