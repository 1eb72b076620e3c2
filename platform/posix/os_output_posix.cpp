// POSIX side of the packer's written files: mkstemp, the stop signals'
// handler, fchmod less the umask, fstat, open with O_EXCL, fsync.
#include "platform/os_output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace mv::os {

namespace {

// The file the handler removes: one at a time is watched. The handler
// removes it and ends the process by the signal.
char g_watched[4096];
volatile sig_atomic_t g_have_watched = 0;

void remove_watched_and_die(int signal_number) {
    if (g_have_watched) ::unlink(g_watched);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void handle_stop_signals(bool on) {
    struct sigaction action = {};
    action.sa_handler = on ? remove_watched_and_die : SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

mode_t current_umask() {
    const mode_t m = umask(0);
    umask(m);
    return m;
}

}  // namespace

void remove_on_stop_signal(const char* name) {
    const size_t n = name ? std::strlen(name) : 0;
    if (!name || n >= sizeof g_watched) {
        g_have_watched = 0;
        handle_stop_signals(false);
        return;
    }
    // The handler must not see a name half copied.
    g_have_watched = 0;
    std::memcpy(g_watched, name, n + 1);
    g_have_watched = 1;
    handle_stop_signals(true);
}

std::FILE* create_unique_file(char* name_template, int& error, bool remove_on_stop) {
    // The stop signals wait while the file is made and its name recorded:
    // otherwise one that came in between would leave the file behind.
    sigset_t stops, before;
    sigemptyset(&stops);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, s);
    if (remove_on_stop) sigprocmask(SIG_BLOCK, &stops, &before);
    std::FILE* f = nullptr;
    const int fd = mkstemp(name_template);
    if (fd < 0) {
        error = errno;
    } else {
        f = fdopen(fd, "wb");
        if (!f) {
            error = errno;
            ::close(fd);
            ::unlink(name_template);
        } else if (remove_on_stop) {
            remove_on_stop_signal(name_template);
        }
    }
    if (remove_on_stop) sigprocmask(SIG_SETMASK, &before, nullptr);
    return f;
}

int set_new_file_mode(std::FILE* file, bool executable) {
    return fchmod(fileno(file), (executable ? 0777 : 0666) & ~current_umask()) == 0 ? 0 : errno;
}

bool is_file(std::FILE* file, uint64_t device, uint64_t inode) {
    struct stat st;
    return fstat(fileno(file), &st) == 0 && static_cast<uint64_t>(st.st_dev) == device &&
           static_cast<uint64_t>(st.st_ino) == inode;
}

int write_new_private_file(const char* name, uint32_t mode, const void* data, size_t size, bool& created) {
    created = false;
    const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return errno;
    created = true;
    // The mode is set again: the umask may have taken bits, never added any.
    const bool ok = fchmod(fd, static_cast<mode_t>(mode)) == 0 &&
                    write(fd, data, size) == static_cast<ssize_t>(size) && fsync(fd) == 0;
    const int error = errno;
    const bool closed = close(fd) == 0;
    const int close_error = errno;
    if (closed && ok) return 0;
    unlink(name);
    const int code = ok ? close_error : error;
    return code ? code : EIO;
}

int create_folder_if_missing(const char* name) {
    return mkdir(name, 0777) == 0 || errno == EEXIST ? 0 : errno;
}

int copy_standard_input(std::FILE* to) {
    const int fd = fileno(to);
    char buf[65536];
    for (;;) {
        const ssize_t n = read(0, buf, sizeof buf);
        if (n == 0) return 0;
        if (n < 0 || write(fd, buf, static_cast<size_t>(n)) != n) return errno ? errno : EIO;
    }
}

}  // namespace mv::os
