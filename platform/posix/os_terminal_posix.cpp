/*
 * Queries the terminal behind a stdio stream through its descriptor.
 */
#include "platform/os_terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace mv::os {

bool is_terminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

int32_t terminal_columns(std::FILE* stream) {
    winsize w;
    if (ioctl(fileno(stream), TIOCGWINSZ, &w) == 0) return w.ws_col;
    // The ioctl fails on a pipe or regular file.
    return 0;
}

}  // namespace mv::os
