// Linux side of the OS seam for files, folders, finds and the process.
// Names arrive with '\\' as the separator (archive names always use it), so
// every name is translated to '/' here. Wide names are used only when the
// narrow one is empty; they are converted to UTF-8.
//
// Links: once the module has entered its destination (set_current_folder),
// every name beneath it is resolved one folder at a time with O_NOFOLLOW, so a
// link planted in the destination is never descended through, and the last
// component is never followed either: a link where a file is to be made is
// removed and a real file made in its place (the replace prompt has already
// been answered by then).
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os.h"
#include "platform/os_faults.h"
#include "platform/os_modes.h"
#include "platform/os_text.h"

namespace mv::os {
namespace {

// 100-ns units between 1601-01-01 and 1970-01-01.
constexpr uint64_t kEpochDelta = 116444736000000000ull;

// Wide names are UTF-16; the narrow form on Linux is UTF-8 (os_text).
std::string wide_to_utf8(const char16_t* w) {
    char buffer[4096];
    return wide_to_ansi(w, buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

// The local path for a name pair: '\\' becomes '/'.
std::string local_name(const char* name, const char16_t* wide_name) {
    std::string s = (name && *name) ? std::string(name)
                    : (wide_name && *wide_name) ? wide_to_utf8(wide_name)
                                                : std::string();
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

// While an entry of a Windows host is written, names the Windows file system
// refuses are refused here too, so that such an archive gives the same tree
// on both systems (the extraction driver then repairs such names the same
// way): the last component may not hold ? * < > | " : or control characters.
// Every other name is taken as the system takes it (only '/' and NUL are
// never part of a component). Process-wide, as the entry being written is.
bool g_windows_names = false;

bool acceptable_name(const std::string& path) {
    if (!g_windows_names) return true;
    size_t slash = path.rfind('/');
    for (size_t i = slash == std::string::npos ? 0 : slash + 1; i < path.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (c < 32 || std::strchr("?*<>|\":", c)) return false;
    }
    return true;
}

uint64_t to_filetime(const struct timespec& t) {
    return kEpochDelta + static_cast<uint64_t>(t.tv_sec) * 10000000ull + static_cast<uint64_t>(t.tv_nsec) / 100;
}

struct timespec from_filetime(uint64_t ft) {
    struct timespec t;
    int64_t units = static_cast<int64_t>(ft) - static_cast<int64_t>(kEpochDelta);
    int64_t sec = units / 10000000;
    int64_t rem = units % 10000000;
    if (rem < 0) {
        rem += 10000000;
        --sec;
    }
    t.tv_sec = static_cast<time_t>(sec);
    t.tv_nsec = static_cast<long>(rem * 100);
    return t;
}


// The folder entered by set_current_folder (its real path), or empty while
// the module has not entered one. Process-wide, as the current folder is.
std::string g_entered;

// A name split into the folder that holds its last component (an open folder
// descriptor, or AT_FDCWD) and that component. The descriptor is either the
// object's own (closed with it) or borrowed from the folder chain below.
struct Resolved {
    int dir = AT_FDCWD;
    bool owned = false;   // dir is closed with this object
    bool reused = false;  // a folder on the way came from an earlier walk
    std::string leaf;
    Resolved() = default;
    Resolved(const Resolved&) = delete;
    Resolved& operator=(const Resolved&) = delete;
    ~Resolved() { reset(); }
    void reset() {
        if (owned && dir >= 0) ::close(dir);
        dir = AT_FDCWD;
        owned = reused = false;
    }
};

#ifndef O_PATH
#define O_PATH O_RDONLY
#endif

// The folders of the last name walked beneath the entered folder, each opened
// from the one before it (the first from the current folder) without
// following links. Archive entries come folder by folder, so the next name
// mostly shares them: its walk opens only the folders that differ. Dropped
// when the current folder changes and when the module removes or moves a
// name; an operation that fails through a reused folder is tried once more
// on a fresh walk, so a folder removed meanwhile gives a fresh walk's answer.
constexpr size_t kChainDepth = 32;
std::string g_chain_names[kChainDepth];
int g_chain_fds[kChainDepth];
size_t g_chain_size = 0;

void cut_chain(size_t keep) {
    while (g_chain_size > keep) ::close(g_chain_fds[--g_chain_size]);
}

void forget_folders() { cut_chain(0); }

// The part of a name that lies beneath the entered folder ('/' separated,
// relative to it), or false when the name is outside it or nothing is entered.
bool beneath_entered(const std::string& path, std::string* rest) {
    if (g_entered.empty() || path.empty()) return false;
    if (path[0] != '/') {
        *rest = path;
        return true;
    }
    const std::string& base = g_entered;
    if (path.compare(0, base.size(), base) != 0) return false;
    if (base.size() > 1 && path.size() > base.size() && path[base.size()] != '/') return false;
    *rest = path.substr(base.size());
    while (!rest->empty() && (*rest)[0] == '/') rest->erase(0, 1);
    return true;
}

// Opens one folder of the way from base; a link (or a missing folder) fails
// with the errno the callers tell apart.
int open_step(int base, const std::string& part) {
    int next = openat(base, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOTDIR) {
        // ENOTDIR also stands for a link here; tell a missing folder
        // apart only by ENOENT.
        struct stat st;
        if (fstatat(base, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            errno = ELOOP;
        else
            errno = ENOTDIR;
    }
    return next;
}

// Splits a name for the *at calls. Beneath the entered folder each folder on
// the way is opened with O_DIRECTORY|O_NOFOLLOW from the current folder, so
// a link (or "..") on the way fails the call (errno ELOOP, ENOTDIR or EACCES;
// ENOENT when a folder is missing). Other names are left to the kernel; their
// last component is still handled without following by the callers. With
// use_chain the folders are kept in (and taken from) the folder chain.
bool resolve(const std::string& path, Resolved& r, bool use_chain = true) {
    std::string rest;
    if (!beneath_entered(path, &rest)) {
        r.dir = AT_FDCWD;
        r.leaf = path;
        while (r.leaf.size() > 1 && r.leaf.back() == '/') r.leaf.pop_back();
        if (r.leaf.empty()) {
            errno = ENOENT;
            return false;
        }
        return true;
    }
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= rest.size()) {
        size_t j = rest.find('/', i);
        if (j == std::string::npos) j = rest.size();
        std::string part = rest.substr(i, j - i);
        if (part == "..") {
            errno = EACCES;
            return false;
        }
        if (!part.empty() && part != ".") parts.push_back(part);
        i = j + 1;
    }
    if (parts.empty()) {
        r.dir = AT_FDCWD;
        r.leaf.assign(1, '.');
        return true;
    }
    size_t folders = parts.size() - 1;
    size_t k = 0;
    if (use_chain) {
        while (k < folders && k < g_chain_size && g_chain_names[k] == parts[k]) ++k;
        r.reused = k > 0;
        if (k < folders) cut_chain(k);
        for (; k < folders && k < kChainDepth; ++k) {
            int next = open_step(k ? g_chain_fds[k - 1] : AT_FDCWD, parts[k]);
            if (next < 0) return false;
            g_chain_fds[k] = next;
            g_chain_names[k] = parts[k];
            g_chain_size = k + 1;
        }
        if (k > 0) r.dir = g_chain_fds[k - 1];
    }
    for (; k < folders; ++k) {
        int next = open_step(r.dir, parts[k]);
        if (next < 0) return false;
        if (r.owned) ::close(r.dir);
        r.dir = next;
        r.owned = true;
    }
    r.leaf = parts.back();
    return true;
}

// Runs op on the resolved name. When it fails through folders an earlier
// walk opened, those may have been removed meanwhile: the name is walked
// afresh and op runs once more, so the result is the one a fresh walk gives.
// One copy serves every operation (the module is bound in size): the
// operations come in as a function and its context.
using LeafOp = bool (*)(const Resolved&, void*);

__attribute__((noinline)) bool run_at_name(const std::string& path, Resolved& r, LeafOp op, void* context) {
    if (resolve(path, r) && op(r, context)) return true;
    if (!r.reused) return false;
    r.reset();
    forget_folders();
    return resolve(path, r) && op(r, context);
}

template <class Op>
bool at_name(const std::string& path, Resolved& r, Op op) {
    return run_at_name(path, r, [](const Resolved& at, void* context) { return (*static_cast<Op*>(context))(at); },
                       &op);
}

template <class Op>
bool at_name(const std::string& path, Op op) {
    Resolved r;
    return at_name(path, r, op);
}

// lstat through the resolved folder: never follows the last component.
bool stat_leaf(const Resolved& r, struct stat* st) {
    return fstatat(r.dir, r.leaf.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool set_times_common(int fd, const Resolved* path, const uint64_t* modification, const uint64_t* access) {
    struct timespec ts[2];
    ts[0].tv_nsec = UTIME_OMIT;
    ts[0].tv_sec = 0;
    ts[1] = ts[0];
    if (access) ts[0] = from_filetime(*access);
    if (modification) ts[1] = from_filetime(*modification);
    if (fd >= 0) return futimens(fd, ts) == 0;
    return path && utimensat(path->dir, path->leaf.c_str(), ts, AT_SYMLINK_NOFOLLOW) == 0;
}

uint32_t attributes_of(const struct stat& st) {
    uint32_t a = 0;
    if (S_ISDIR(st.st_mode)) a |= kAttrFolder;
    else a |= kAttrArchive;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) a |= kAttrReadOnly;
    return a;
}

struct Finder {
    DIR* dir;
    std::string folder;   // with trailing '/', or empty
    std::string pattern;  // name part of the mask
};

bool fill_found(Finder* f, FoundEntry* out) {
    for (;;) {
        struct dirent* d = readdir(f->dir);
        if (!d) return false;
        if (fnmatch(f->pattern.c_str(), d->d_name, 0) != 0) continue;
        std::string full = f->folder + d->d_name;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0) continue;
        std::memset(out, 0, sizeof *out);
        std::snprintf(out->name, sizeof out->name, "%s", d->d_name);
        if (!ansi_to_wide(d->d_name, out->wide_name, 1024)) out->wide_name[0] = 0;
        out->size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
        out->attributes = attributes_of(st);
        out->write_time = to_filetime(st.st_mtim);
        out->access_time = to_filetime(st.st_atim);
        out->creation_time = to_filetime(st.st_ctim);
        return true;
    }
}

}  // namespace

void hold_to_windows_names(bool on) { g_windows_names = on; }
bool holds_to_windows_names() { return g_windows_names; }

int nt_version() { return 10; }

FileHandle open_file(const char* name, const char16_t* wide_name, bool for_update, bool) {
    std::string path = local_name(name, wide_name);
    int fd;
    if (for_update) {
        // Writing: never through a link.
        fd = -1;
        at_name(path, [&](const Resolved& r) {
            fd = openat(r.dir, r.leaf.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
            return fd >= 0;
        });
    } else {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) return kInvalidHandle;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return kInvalidHandle;
    }
    return fd;
}

FileHandle create_file(const char* name, const char16_t* wide_name) {
    std::string path = local_name(name, wide_name);
    if (!acceptable_name(path)) {
        errno = EINVAL;
        return kInvalidHandle;
    }
    int fd = -1;
    at_name(path, [&](const Resolved& r) {
        // A link in the file's place (also one to this very name's target, or
        // a dangling one) is replaced, not written through; so is a second
        // name of a file that has others (a hard link), whose other names
        // keep their data.
        struct stat st;
        if (stat_leaf(r, &st) && (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1)) &&
            unlinkat(r.dir, r.leaf.c_str(), 0) != 0)
            return false;
        // O_NOFOLLOW: a link planted after that check fails the open (ELOOP).
        fd = openat(r.dir, r.leaf.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        return fd >= 0;
    });
    return fd < 0 ? kInvalidHandle : fd;
}

FileHandle create_new_file(const char* name, const char16_t* wide_name) {
    std::string path = local_name(name, wide_name);
    if (!acceptable_name(path)) {
        errno = EINVAL;
        return kInvalidHandle;
    }
    int fd = -1;
    // O_EXCL never follows a link at the name: a link there fails with
    // EEXIST, as a file does. That answer needs no fresh walk.
    at_name(path, [&](const Resolved& r) {
        fd = openat(r.dir, r.leaf.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        return fd >= 0 || errno == EEXIST;
    });
    return fd < 0 ? kInvalidHandle : fd;
}

bool read_file(FileHandle h, void* buffer, uint32_t count, uint32_t* done) {
    if (fault_now(Fault::Read)) {
        *done = 0;
        errno = EIO;
        return false;
    }
    uint32_t total = 0;
    uint8_t* p = static_cast<uint8_t*>(buffer);
    while (total < count) {
        ssize_t n = ::read(static_cast<int>(h), p + total, count - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            *done = total;
            return false;
        }
        if (n == 0) break;
        total += static_cast<uint32_t>(n);
        if (total == count) break;
        struct stat st;
        // Short read: pipes and terminals return what they have; do not wait
        // for more. (Asked only after a short read: a full one ends the loop
        // anyway, and the stored copy would otherwise pay a call per read.)
        if (fstat(static_cast<int>(h), &st) == 0 && !S_ISREG(st.st_mode)) break;
    }
    *done = total;
    return true;
}

bool write_file(FileHandle h, const void* buffer, uint32_t count, uint32_t* done) {
    uint32_t total = 0;
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    if (fault_now(Fault::Write)) {
        // A disk that fills up: half of the buffer is written, then ENOSPC.
        uint32_t half = count / 2;
        bool ok = half == 0 || write_file(h, buffer, half, &total);
        *done = ok ? total : 0;
        errno = ENOSPC;
        return false;
    }
    while (total < count) {
        ssize_t n = ::write(static_cast<int>(h), p + total, count - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            *done = total;
            return false;
        }
        if (n == 0) {
            *done = total;
            errno = ENOSPC;
            return false;
        }
        total += static_cast<uint32_t>(n);
    }
    *done = total;
    return true;
}

bool seek_file(FileHandle h, int64_t offset, SeekOrigin origin) {
    int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    return lseek(static_cast<int>(h), static_cast<off_t>(offset), whence) >= 0;
}

bool tell_file(FileHandle h, int64_t* position) {
    off_t p = lseek(static_cast<int>(h), 0, SEEK_CUR);
    if (p < 0) return false;
    *position = p;
    return true;
}

bool close_file(FileHandle h) { return ::close(static_cast<int>(h)) == 0; }

bool set_end_of_file(FileHandle h) {
    off_t p = lseek(static_cast<int>(h), 0, SEEK_CUR);
    return p >= 0 && ftruncate(static_cast<int>(h), p) == 0;
}

// ftruncate only sets the length: no blocks are reserved, so the data lands
// exactly as it would without it.
bool presizing_pays(int64_t) { return false; }

bool is_device(FileHandle h) {
    struct stat st;
    if (fstat(static_cast<int>(h), &st) != 0) return false;
    return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

bool file_size(FileHandle h, int64_t* size) {
    struct stat st;
    if (fstat(static_cast<int>(h), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *size = static_cast<int64_t>(st.st_size);
    return true;
}

bool set_file_times(FileHandle h, const uint64_t* modification, const uint64_t*, const uint64_t* access) {
    // Linux keeps no settable creation time.
    return set_times_common(static_cast<int>(h), nullptr, modification, access);
}

uint32_t get_attributes(const char* name, const char16_t* wide_name) {
    std::string path = local_name(name, wide_name);
    struct stat st;
    if (path.empty() || !at_name(path, [&](const Resolved& r) { return stat_leaf(r, &st); }))
        return kInvalidAttributes;
    return attributes_of(st);
}

namespace {

// The mode a file of status st gets for the archive attributes: read-only
// takes the write bits away, otherwise a file without them gets them as the
// umask allows; a regular file that starts like a program (ELF or "#!", its
// first n bytes in magic) gets execute bits as the umask allows.
mode_t mode_for(const struct stat& st, uint32_t attributes, const char* magic, ssize_t n) {
    mode_t mode = st.st_mode & 07777;
    const mode_t mask = static_cast<mode_t>(creation_mask());
    if (attributes & kAttrReadOnly) {
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    } else if ((mode & S_IWUSR) == 0) {
        mode |= (S_IWUSR | S_IWGRP | S_IWOTH) & ~mask;
        mode |= S_IWUSR;
    }
    bool program = (n >= 4 && std::memcmp(magic, "\x7f" "ELF", 4) == 0) || (n >= 2 && magic[0] == '#' && magic[1] == '!');
    if (S_ISREG(st.st_mode) && program) mode |= (S_IXUSR | S_IXGRP | S_IXOTH) & ~mask;
    return mode;
}

}  // namespace

bool set_open_file_attributes(FileHandle h, uint32_t attributes, const uint8_t* lead, uint32_t lead_size) {
    struct stat st;
    int fd = static_cast<int>(h);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // The bytes a read of the first four would return must all be known.
    uint32_t n = st.st_size < 4 ? static_cast<uint32_t>(st.st_size) : 4u;
    if (lead_size < n) return false;
    return fchmod(fd, mode_for(st, attributes, reinterpret_cast<const char*>(lead), n)) == 0;
}

bool set_attributes(const char* name, const char16_t* wide_name, uint32_t attributes) {
    std::string path = local_name(name, wide_name);
    Resolved r;
    struct stat st;
    if (path.empty() || !at_name(path, r, [&](const Resolved& at) { return stat_leaf(at, &st); })) return false;
    if (S_ISLNK(st.st_mode)) return true;  // links carry no modes of their own
    mode_t mode = mode_for(st, attributes, "", 0);
    // A folder whose mode stays as it is needs no change (the change would
    // only touch its status time).
    if (!S_ISREG(st.st_mode) && mode == (st.st_mode & 07777)) return true;
    // Archive attributes carry no Unix modes: a program (ELF or "#!") gets
    // execute bits as the umask allows.
    // The mode is set on the opened file (never through a link); a file that
    // cannot be opened for reading gets it by name, known not to be a link.
    // Opened without an access-time update where the system allows it: a
    // caller that has just put the file's times back keeps them.
    int fd = openat(r.dir, r.leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = openat(r.dir, r.leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (S_ISREG(st.st_mode) && fd >= 0) {
        char magic[4] = {};
        mode = mode_for(st, attributes, magic, ::pread(fd, magic, sizeof magic, 0));
    }
    bool ok = fd >= 0 ? fchmod(fd, mode) == 0 : fchmodat(r.dir, r.leaf.c_str(), mode, 0) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
}

int create_folder(const char* name, const char16_t* wide_name) {
    std::string path = local_name(name, wide_name);
    if (path.empty()) return 2;
    if (!acceptable_name(path)) return 1;
    if (at_name(path, [](const Resolved& r) { return mkdirat(r.dir, r.leaf.c_str(), 0777) == 0; })) return 0;
    return errno == ENOENT ? 2 : 1;
}

bool delete_file(const char* name, const char16_t* wide_name) {
    std::string path = local_name(name, wide_name);
    return !path.empty() && at_name(path, [](const Resolved& r) { return unlinkat(r.dir, r.leaf.c_str(), 0) == 0; });
}

bool remove_folder(const char* name) {
    std::string path = local_name(name, nullptr);
    // The removed folder may be one of the chain's.
    forget_folders();
    Resolved r;
    return !path.empty() && resolve(path, r, false) && unlinkat(r.dir, r.leaf.c_str(), AT_REMOVEDIR) == 0;
}

bool move_file(const char* from, const char* to) {
    std::string a = local_name(from, nullptr), b = local_name(to, nullptr);
    // Two names at once, and a folder moved may be one of the chain's: both
    // are walked on their own.
    forget_folders();
    Resolved ra, rb;
    return !a.empty() && !b.empty() && resolve(a, ra, false) && resolve(b, rb, false) &&
           renameat(ra.dir, ra.leaf.c_str(), rb.dir, rb.leaf.c_str()) == 0;
}

// rename(2) replaces the new name in one step.
bool replace_file(const char* from, const char* to) { return move_file(from, to); }

bool full_path(const char* name, char* out, uint32_t capacity) {
    std::string path = local_name(name, nullptr);
    std::string result;
    if (!path.empty() && path[0] == '/') {
        result = path;
    } else {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return false;
        result = std::string(cwd) + "/" + path;
    }
    // Fold "." and ".." components lexically, as the Windows call does.
    std::string folded;
    size_t i = 0;
    while (i < result.size()) {
        size_t j = result.find('/', i);
        if (j == std::string::npos) j = result.size();
        std::string part = result.substr(i, j - i);
        if (part == "..") {
            size_t cut = folded.rfind('/');
            folded.resize(cut == std::string::npos ? 0 : cut);
        } else if (!part.empty() && part != ".") {
            folded += '/';
            folded += part;
        }
        i = j + 1;
    }
    if (!result.empty() && result.back() == '/') folded.push_back('/');
    if (folded.empty()) folded.push_back('/');
    if (folded.size() + 1 > capacity) return false;
    std::memcpy(out, folded.c_str(), folded.size() + 1);
    return true;
}

bool set_folder_times(const char* name, const uint64_t* modification, const uint64_t*, const uint64_t* access) {
    std::string path = local_name(name, nullptr);
    return !path.empty() &&
           at_name(path, [&](const Resolved& r) { return set_times_common(-1, &r, modification, access); });
}

FindHandle find_first(const char* mask, const char16_t* wide_mask, FoundEntry* out) {
    std::string m = local_name(mask, wide_mask);
    if (m.empty()) return kInvalidFind;
    size_t slash = m.rfind('/');
    Finder* f = new Finder;
    f->folder = slash == std::string::npos ? std::string() : m.substr(0, slash + 1);
    f->pattern = slash == std::string::npos ? m : m.substr(slash + 1);
    if (f->pattern == "*.*") f->pattern = "*";  // as on Windows: every name
    f->dir = opendir(f->folder.empty() ? "." : f->folder.c_str());
    if (!f->dir) {
        delete f;
        return kInvalidFind;
    }
    if (!fill_found(f, out)) {
        closedir(f->dir);
        delete f;
        return kInvalidFind;
    }
    return reinterpret_cast<FindHandle>(f);
}

bool find_next(FindHandle h, FoundEntry* out) {
    if (h == kInvalidFind) return false;
    return fill_found(reinterpret_cast<Finder*>(h), out);
}

void find_close(FindHandle h) {
    if (h == kInvalidFind) return;
    Finder* f = reinterpret_cast<Finder*>(h);
    closedir(f->dir);
    delete f;
}

uint32_t tick_count() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint32_t>(static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u);
}

void sleep_ms(uint32_t ms) {
    struct timespec t = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

bool set_environment(const char* name, const char* value) {
    if (setenv(name, value, 1) != 0) return false;
    // The local time follows a zone set here, as it would at the next
    // conversion that reads the zone afresh.
    tzset();
    return true;
}

bool get_environment(const char* name, char* out, uint32_t capacity) {
    const char* v = getenv(name);
    if (!v || std::strlen(v) + 1 > capacity) return false;
    std::memcpy(out, v, std::strlen(v) + 1);
    return true;
}

bool current_folder(char* out, uint32_t capacity) { return getcwd(out, capacity) != nullptr; }

bool set_current_folder(const char* name, const char16_t* wide_name) {
    std::string path = local_name(name, wide_name);
    if (path.empty() || chdir(path.c_str()) != 0) return false;
    forget_folders();  // its folders were walked from the folder left
    // The folder entered is the destination: names beneath it are from now
    // on resolved without links (the folder itself may be reached through
    // one; that is the user's choice of destination).
    char real[4096];
    g_entered = getcwd(real, sizeof real) ? std::string(real) : std::string();
    return true;
}

bool path_has_link(const char* name) {
    // A name relative to the entered folder is walked through the folder
    // chain: a link on the way fails the walk with ELOOP, a missing folder
    // or a file on the way ends it (no link). Other names, and names with
    // "..", are asked prefix by prefix.
    std::string path = local_name(name, nullptr);
    std::string rest;
    if (path.empty() || path[0] == '/' || !beneath_entered(path, &rest) || path.find("..") != std::string::npos)
        return path_has_link_by_prefixes(name);
    // A walk that ends early through folders kept from before is tried once
    // more afresh (those may have been removed meanwhile).
    for (int pass = 0; pass < 2; ++pass) {
        Resolved r;
        struct stat st;
        if (resolve(path, r)) {
            if (stat_leaf(r, &st)) return S_ISLNK(st.st_mode);
        } else if (errno == ELOOP) {
            return true;
        }
        if (!r.reused) break;
        forget_folders();
    }
    return false;
}

bool is_link(const char* name, const char16_t* wide_name) {
    std::string path = local_name(name, wide_name);
    struct stat st;
    return !path.empty() && at_name(path, [&](const Resolved& r) { return stat_leaf(r, &st); }) &&
           S_ISLNK(st.st_mode);
}

bool is_plain_file(const char* name) {
    std::string path = local_name(name, nullptr);
    struct stat st;
    return !path.empty() && at_name(path, [&](const Resolved& r) { return stat_leaf(r, &st); }) &&
           S_ISREG(st.st_mode) && st.st_nlink == 1;
}

bool file_identity(const char* name, const char16_t* wide_name, FileIdentity* out) {
    std::string path = local_name(name, wide_name);
    struct stat st;
    if (path.empty() || !at_name(path, [&](const Resolved& r) { return stat_leaf(r, &st); })) return false;
    out->volume = static_cast<uint64_t>(st.st_dev);
    out->index = static_cast<uint64_t>(st.st_ino);
    return true;
}

bool handle_identity(FileHandle h, FileIdentity* out) {
    struct stat st;
    if (h == kInvalidHandle || fstat(static_cast<int>(h), &st) != 0) return false;
    out->volume = static_cast<uint64_t>(st.st_dev);
    out->index = static_cast<uint64_t>(st.st_ino);
    return true;
}

bool temp_folder(char* out, uint32_t capacity) {
    const char* t = getenv("TMPDIR");
    std::string s = (t && *t) ? t : "/tmp";
    if (s.back() != '/') s += '/';
    if (s.size() + 1 > capacity) return false;
    std::memcpy(out, s.c_str(), s.size() + 1);
    return true;
}

void exit_process(int code) {
    std::fflush(nullptr);
    _exit(code);
}

char native_separator() { return '/'; }

}  // namespace mv::os
