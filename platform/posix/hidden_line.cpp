// A line typed with the terminal's echo off: the password prompts of the
// packer (on /dev/tty) and of the terminal UI (on standard input).
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "platform/os_secrets.h"

namespace mv::os {
namespace {

// The terminal whose echo is off and its settings before, for the interrupt
// handler (process-wide by nature: one line is read at a time).
volatile sig_atomic_t g_hidden_fd = -1;
struct termios g_saved;

void restore_echo_and_end(int signal_number) {
    const int fd = g_hidden_fd;
    if (fd >= 0) tcsetattr(fd, TCSAFLUSH, &g_saved);
    // The line break goes to the terminal itself when it was opened for the
    // prompt, else to standard error.
    ssize_t ignored = write(fd > 2 ? fd : 2, "\n", 1);
    (void)ignored;
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

}  // namespace

bool read_hidden_line(std::FILE* in, const char* prompt, void (*show)(const char* prompt, void* context), void* context,
                      char* out, int32_t capacity, bool& too_long) {
    too_long = false;
    if (capacity <= 0) return false;
    const int fd = fileno(in);
    struct termios saved;
    const bool restore = fd >= 0 && isatty(fd) && tcgetattr(fd, &saved) == 0;
    struct sigaction action = {}, old_int = {}, old_term = {}, old_hup = {};
    if (restore) {
        g_saved = saved;
        g_hidden_fd = fd;
        action.sa_handler = restore_echo_and_end;
        sigaction(SIGINT, &action, &old_int);
        sigaction(SIGTERM, &action, &old_term);
        sigaction(SIGHUP, &action, &old_hup);
        struct termios hidden = saved;
        hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
        hidden.c_lflag |= ICANON;
        tcsetattr(fd, TCSAFLUSH, &hidden);
    }
    // Asked once the echo is off: what is typed after the question is never
    // shown, nor flushed away.
    if (show) show(prompt, context);
    int32_t n = 0;
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n') {
        if (n < capacity - 1) out[n++] = static_cast<char>(c);
        else too_long = true;
    }
    c = c == EOF ? EOF : 0;
    if (n > 0 && out[n - 1] == '\r') --n;
    out[n] = 0;
    if (restore) {
        tcsetattr(fd, TCSAFLUSH, &saved);
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGTERM, &old_term, nullptr);
        sigaction(SIGHUP, &old_hup, nullptr);
        g_hidden_fd = -1;
    }
    return c != EOF || n > 0;
}

}  // namespace mv::os
