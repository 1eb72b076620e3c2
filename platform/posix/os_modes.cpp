// Unix permission bits, symbolic links and error reasons on Linux.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/os_modes.h"

namespace mv::os {
namespace {

// A name as the system takes it: the archive's '\' separators become '/'.
std::string local(const char* name) {
    std::string path = name ? name : "";
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

}  // namespace

bool keeps_unix_modes() { return true; }

bool free_space(const char* name, uint64_t* bytes) {
    char path[4096];
    size_t n = 0;
    for (const char* p = name ? name : ""; *p && n < sizeof path - 1; ++p) path[n++] = *p == '\\' ? '/' : *p;
    path[n] = 0;
    // A destination still to be made: the nearest folder of it that exists.
    for (;;) {
        struct statvfs st;
        if (path[0] && statvfs(path, &st) == 0) {
            *bytes = static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
            return true;
        }
        if ((errno != ENOENT && errno != ENOTDIR) || !path[0] || !std::strcmp(path, ".") || !std::strcmp(path, "/"))
            return false;
        while (n > 1 && path[n - 1] == '/') path[--n] = 0;
        char* slash = std::strrchr(path, '/');
        if (!slash) std::strcpy(path, ".");
        else if (slash == path) path[1] = 0;
        else *slash = 0;
        n = std::strlen(path);
    }
}

uint32_t creation_mask() {
    static int32_t mask = -1;  // process-wide by nature: the umask itself
    if (mask < 0) {
        mode_t m = umask(0);
        umask(m);
        mask = static_cast<int32_t>(m);
    }
    return static_cast<uint32_t>(mask);
}

bool apply_unix_mode(const char* name, uint32_t mode) {
    std::string path = local(name);
    if (path.empty()) return false;
    // O_NOFOLLOW: a link planted at the name is refused, not followed.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // A file without read permission for us cannot be opened: fall back
        // to the name, after making sure it is no link.
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
        return chmod(path.c_str(), static_cast<mode_t>(mode & 0777 & ~creation_mask())) == 0;
    }
    bool ok = fchmod(fd, static_cast<mode_t>(mode & 0777 & ~creation_mask())) == 0;
    int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

bool apply_unix_mode_open(intptr_t handle, uint32_t mode) {
    return fchmod(static_cast<int>(handle), static_cast<mode_t>(mode & 0777 & ~creation_mask())) == 0;
}

bool path_has_link_by_prefixes(const char* name) {
    std::string path = local(name);
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        if (slash > 0) {
            std::string prefix = path.substr(0, slash);
            struct stat st;
            if (lstat(prefix.c_str(), &st) != 0) return false;
            if (S_ISLNK(st.st_mode)) return true;
        }
        at = slash + 1;
    }
    return false;
}

int create_symbolic_link(const char* target, const char* name, bool replace) {
    std::string path = local(name);
    if (path.empty() || !target) return EINVAL;
    if (symlink(target, path.c_str()) == 0) return 0;
    int code = errno;
    if (code != EEXIST || !replace) return code;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (unlink(path.c_str()) != 0) return errno;
    return symlink(target, path.c_str()) == 0 ? 0 : errno;
}

int last_error() { return errno; }
void clear_last_error() { errno = 0; }

void error_reason(int code, char* out, uint32_t capacity) {
    if (capacity == 0) return;
    const char* text = code ? std::strerror(code) : "";
    size_t n = std::strlen(text);
    if (n > capacity - 1) n = capacity - 1;
    std::memcpy(out, text, n);
    out[n] = 0;
}

}  // namespace mv::os
