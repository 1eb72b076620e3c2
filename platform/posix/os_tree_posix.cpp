// POSIX side of the packer's inputs: lstat/stat, opendir/readdir, readlink,
// fnmatch.
#include "platform/os_tree.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mv::os {

// Returns 0 or the errno value; on failure the out fields stay as they were. NodeKind::link can
// come up only when follow_links is false, as stat looks through links.
int node_status(const char* path, bool follow_links, NodeStatus& out) {
    struct stat st;
    if ((follow_links ? stat(path, &st) : lstat(path, &st)) != 0) return errno;
    out.kind = S_ISDIR(st.st_mode)   ? NodeKind::folder
               : S_ISLNK(st.st_mode) ? NodeKind::link
               : S_ISREG(st.st_mode) ? NodeKind::file
                                     : NodeKind::other;
    out.mode = static_cast<uint32_t>(st.st_mode);
    out.size = static_cast<int64_t>(st.st_size);
    out.mtime_sec = static_cast<int64_t>(st.st_mtim.tv_sec);
    out.mtime_nsec = static_cast<uint32_t>(st.st_mtim.tv_nsec);
    out.device = static_cast<uint64_t>(st.st_dev);
    out.inode = static_cast<uint64_t>(st.st_ino);
    return 0;
}

int folder_names(const char* path, std::vector<std::string>& names) {
    DIR* d = opendir(path);
    if (!d) return errno;
    // readdir returns null both at the end and on an error; only errno tells them apart, so it is
    // cleared first.
    errno = 0;
    while (dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        names.push_back(e->d_name);
    }
    // Saved before closedir, which may change errno. Names read before an error stay in the list.
    const int read_error = errno;
    closedir(d);
    return read_error;
}

// readlink adds no terminating zero and cuts a target longer than capacity, so callers must use
// the returned length. The error is set only when the result is negative.
int64_t read_link(const char* path, char* out, uint32_t capacity, int& error) {
    const ssize_t n = readlink(path, out, capacity);
    if (n < 0) error = errno;
    return static_cast<int64_t>(n);
}

bool shell_pattern_match(const char* pattern, const char* name, bool whole_path) {
    // With FNM_PATHNAME a star does not match a slash: "a*c" matches "a/c" only when whole_path is
    // false.
    return fnmatch(pattern, name, whole_path ? FNM_PATHNAME : 0) == 0;
}

}  // namespace mv::os
