/*
 * Sends the output either straight to standard output or into a temporary file that is renamed
 * into place at the end. Calls run open, any number of writes, then close; discard drops an
 * unfinished file, and the destructor calls it too. The first write error is printed once and kept
 * in failed_, which stops further writes and the rename.
 */
#include "output_file.h"

#include <cerrno>
#include <cstring>

#include "platform/os_output.h"
#include "platform/os_terminal.h"
#include "platform/os_tree.h"

namespace mv::cli {

bool Output::open(const std::string& path) {
    path_ = path;
    if (path == "-") {
        if (os::is_terminal(stdout)) {
            std::fputs("mossvik: refusing to write an archive to a terminal (send standard output to a file or a pipe)\n", stderr);
            return false;
        }
        f_ = stdout;
        return true;
    }
    // A folder is refused now, since the rename at the end would fail only after all the work was
    // done.
    os::NodeStatus st;
    if (os::node_status(path.c_str(), true, st) == 0) {
        if (st.kind == os::NodeKind::folder) {
            std::fprintf(stderr, "mossvik: cannot create %s: %s\n", path.c_str(), std::strerror(EISDIR));
            return false;
        }
        replaces_ = true;
        old_device_ = st.device;
        old_inode_ = st.inode;
    }
    // The folder part keeps its slash, so out/a.ulv gives out/.a.ulv.XXXXXX and a bare a.ulv gives
    // .a.ulv.XXXXXX; rename cannot cross file systems.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string name = folder + "." + base + ".XXXXXX";
    // The longest name the stop-signal handler keeps.
    if (name.size() >= 4096) {
        std::fprintf(stderr, "mossvik: cannot create %s: %s\n", path.c_str(), std::strerror(ENAMETOOLONG));
        return false;
    }
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back(0);
    int error = 0;
    f_ = os::create_unique_file(buffer.data(), error, true);
    if (!f_) {
        std::fprintf(stderr, "mossvik: cannot create %s: %s\n", path.c_str(), std::strerror(error));
        return false;
    }
    temporary_ = buffer.data();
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
    // The mode is set before the rename, so the final name appears with it already in place.
    if (!failed_) {
        if (const int error = os::set_new_file_mode(f_, executable)) fail(error);
    }
    // Closing writes the last buffered bytes, so a failure here must also stop the rename.
    if (std::fclose(f_) != 0) fail(errno);
    f_ = nullptr;
    if (failed_) return false;
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        std::fprintf(stderr, "mossvik: cannot create %s: %s\n", path_.c_str(), std::strerror(error));
        failed_ = true;
        return false;
    }
    os::remove_on_stop_signal(nullptr);
    // With no temporary name left, a later discard() removes nothing.
    temporary_.clear();
    return true;
}

void Output::discard() {
    if (f_ && f_ != stdout) std::fclose(f_);
    f_ = nullptr;
    if (!temporary_.empty()) {
        std::remove(temporary_.c_str());
        os::remove_on_stop_signal(nullptr);
        temporary_.clear();
    }
}

bool Output::is(const mv::pack::InputItem& item) const {
    // The second test catches the earlier file of that name, which is a different file from the
    // temporary one.
    if (f_ && f_ != stdout && os::is_file(f_, item.device, item.inode)) return true;
    return replaces_ && old_device_ == item.device && old_inode_ == item.inode;
}

void Output::fail(int error) {
    if (failed_) return;
    failed_ = true;
    // EIO stands in when errno held no cause.
    std::fprintf(stderr, "mossvik: write error in %s: %s\n", path_ == "-" ? "standard output" : path_.c_str(),
                 std::strerror(error ? error : EIO));
}

}  // namespace mv::cli
