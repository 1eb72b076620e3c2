// A line read with the terminal's echo off: the line's forms, and on a
// pseudo-terminal, no echo while it is typed and the echo back afterwards.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/os_secrets.h"

namespace mv {
namespace {

TEST(HiddenLine, LinesFromAStream) {
    std::FILE* in = std::tmpfile();
    ASSERT_NE(in, nullptr);
    std::fputs("first\r\nsecond line\n0123456789\nlast", in);
    std::rewind(in);
    char out[8];
    bool too_long = true;
    EXPECT_TRUE(os::read_hidden_line(in, "", nullptr, nullptr, out, sizeof out, too_long));
    EXPECT_STREQ(out, "first");  // CR LF ends the line too
    EXPECT_FALSE(too_long);
    EXPECT_TRUE(os::read_hidden_line(in, "", nullptr, nullptr, out, sizeof out, too_long));
    EXPECT_STREQ(out, "second ");  // cut to the capacity, the rest of the line skipped
    EXPECT_TRUE(too_long);
    EXPECT_TRUE(os::read_hidden_line(in, "", nullptr, nullptr, out, sizeof out, too_long));
    EXPECT_STREQ(out, "0123456");
    EXPECT_TRUE(too_long);
    EXPECT_TRUE(os::read_hidden_line(in, "", nullptr, nullptr, out, sizeof out, too_long));  // a last line without its end
    EXPECT_STREQ(out, "last");
    EXPECT_FALSE(too_long);
    EXPECT_FALSE(os::read_hidden_line(in, "", nullptr, nullptr, out, sizeof out, too_long));  // the end of input
    EXPECT_STREQ(out, "");
    std::fclose(in);
}

TEST(HiddenLine, NoEchoOnATerminalAndTheEchoBackAfter) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    std::FILE* in = fdopen(slave, "r");
    ASSERT_NE(in, nullptr);
    std::setvbuf(in, nullptr, _IONBF, 0);

    // The line is typed only once the reader has switched the echo off: a
    // child waits for that, then types.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (int i = 0; i < 500; ++i) {
            struct termios now;
            if (tcgetattr(slave, &now) == 0 && !(now.c_lflag & ECHO)) break;
            usleep(10000);
        }
        ssize_t ignored = write(master, "secret\n", 7);
        (void)ignored;
        _exit(0);
    }
    // The question is asked only once the echo is off, so nothing typed
    // after it is shown.
    struct Asked {
        int terminal;
        bool echo_off = false;
        std::string text;
    } asked{slave, false, {}};
    auto show = [](const char* text, void* context) {
        Asked& a = *static_cast<Asked*>(context);
        struct termios now;
        a.echo_off = tcgetattr(a.terminal, &now) == 0 && !(now.c_lflag & ECHO);
        a.text = text;
    };
    char out[32];
    bool too_long = false;
    EXPECT_TRUE(os::read_hidden_line(in, "Password: ", show, &asked, out, sizeof out, too_long));
    EXPECT_STREQ(out, "secret");
    EXPECT_EQ(asked.text, "Password: ");
    EXPECT_TRUE(asked.echo_off);
    int status = 0;
    waitpid(child, &status, 0);

    struct termios after;
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_TRUE(after.c_lflag & ECHO);
    // Nothing of the line came back on the terminal's output.
    std::string echoed;
    struct pollfd p = {master, POLLIN, 0};
    char buffer[64];
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        echoed.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(echoed.find("secret"), std::string::npos) << echoed;
    std::fclose(in);
    close(master);
}

}  // namespace
}  // namespace mv
