#include "output_file.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mv::cli {

namespace {

// The temporary file being written, for the signal handler: one output is
// open at a time. The handler removes it and ends the process by the signal.
char g_temporary[4096];
volatile sig_atomic_t g_have_temporary = 0;

void remove_temporary_and_die(int signal_number) {
    if (g_have_temporary) ::unlink(g_temporary);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void watch_signals(bool on) {
    struct sigaction action = {};
    action.sa_handler = on ? remove_temporary_and_die : SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

mode_t creation_mask() {
    const mode_t m = umask(0);
    umask(m);
    return m;
}

}  // namespace

bool Output::open(const std::string& path) {
    path_ = path;
    if (path == "-") {
        if (isatty(1)) {
            std::fputs("mossvik: refusing to write an archive to a terminal (send standard output to a file or a pipe)\n", stderr);
            return false;
        }
        f_ = stdout;
        return true;
    }
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "mossvik: cannot create %s: %s\n", path.c_str(), std::strerror(EISDIR));
            return false;
        }
        replaces_ = true;
        old_device_ = static_cast<uint64_t>(st.st_dev);
        old_inode_ = static_cast<uint64_t>(st.st_ino);
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string name = folder + "." + base + ".XXXXXX";
    if (name.size() >= sizeof g_temporary) {
        std::fprintf(stderr, "mossvik: cannot create %s: %s\n", path.c_str(), std::strerror(ENAMETOOLONG));
        return false;
    }
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back(0);
    std::memcpy(g_temporary, buffer.data(), buffer.size());
    watch_signals(true);
    const int fd = mkstemp(g_temporary);
    if (fd < 0) {
        const int error = errno;
        watch_signals(false);
        std::fprintf(stderr, "mossvik: cannot create %s: %s\n", path.c_str(), std::strerror(error));
        return false;
    }
    g_have_temporary = 1;
    temporary_ = g_temporary;
    f_ = fdopen(fd, "wb");
    if (!f_) {
        const int error = errno;
        ::close(fd);
        discard();
        std::fprintf(stderr, "mossvik: cannot create %s: %s\n", path.c_str(), std::strerror(error));
        return false;
    }
    return true;
}

bool Output::write(const std::vector<uint8_t>& bytes) {
    if (failed_) return false;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f_) != bytes.size()) fail(errno);
    written_ += bytes.size();
    return !failed_;
}

bool Output::close(bool executable) {
    if (f_ == stdout) {
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) fail(errno);
        return !failed_;
    }
    if (!f_) return !failed_;
    if (!failed_ && fchmod(fileno(f_), (executable ? 0777 : 0666) & ~creation_mask()) != 0) fail(errno);
    if (std::fclose(f_) != 0) fail(errno);
    f_ = nullptr;
    if (failed_) return false;
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        std::fprintf(stderr, "mossvik: cannot create %s: %s\n", path_.c_str(), std::strerror(error));
        failed_ = true;
        return false;
    }
    g_have_temporary = 0;
    temporary_.clear();
    watch_signals(false);
    return true;
}

void Output::discard() {
    if (f_ && f_ != stdout) std::fclose(f_);
    f_ = nullptr;
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        g_have_temporary = 0;
        temporary_.clear();
        watch_signals(false);
    }
}

bool Output::is(const mv::pack::InputItem& item) const {
    struct stat st;
    if (f_ && f_ != stdout && fstat(fileno(f_), &st) == 0 && static_cast<uint64_t>(st.st_dev) == item.device &&
        static_cast<uint64_t>(st.st_ino) == item.inode)
        return true;
    return replaces_ && old_device_ == item.device && old_inode_ == item.inode;
}

void Output::fail(int error) {
    if (failed_) return;
    failed_ = true;
    std::fprintf(stderr, "mossvik: write error in %s: %s\n", path_ == "-" ? "standard output" : path_.c_str(),
                 std::strerror(error ? error : EIO));
}

}  // namespace mv::cli
