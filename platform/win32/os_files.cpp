// Windows side of the OS seam for files, folders, finds and the process:
// the real API, wide functions on the NT family when a wide name is given.
//
// Reparse points (symbolic links, junctions): once the module has entered
// its destination (set_current_folder), an operation on a relative name whose
// way down passes a reparse point, or "..", is refused, and the last
// component is opened as the reparse point itself, never followed: a link
// where a file is to be made is removed and a real file made in its place.
//
// An existing name is never written into nor deleted in place on the NT
// family: a fresh empty file is renamed over it first (a rename replaces the
// name itself), so a hard link, a link to a file the system shows as a plain
// file (Wine does), or a dangling link can neither carry a write nor a delete
// to a file elsewhere.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <cwchar>

#include "platform/os.h"
#include "platform/os_faults.h"

namespace mv::os {
namespace {

// Turns the seam's names and handles into Win32 calls, taking the wide function when a wide name
// is given on NT and the narrow one otherwise. Operations that change something by name ask
// way_is_refused about the folders on the way first, and leaf_is_link where the last component
// matters. That guard rests on g_entered, which set_current_folder sets, and on the cached
// nt_version, so relative names go unchecked until a folder has been entered. Handles from
// open_file and create_file end in close_file, those from find_first in find_close.
bool use_wide(const char16_t* wide_name) { return wide_name && *wide_name && nt_version() != 0; }
const wchar_t* W(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }

// Splits the 64-bit count into halves: 0x0000000100000002 gives high 1 and low 2. Going by halves
// avoids casting between FILETIME, which is only 4-byte aligned, and a 64-bit integer.
FILETIME to_ft(uint64_t v) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(v);
    ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
    return ft;
}
uint64_t from_ft(const FILETIME& ft) {
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

struct Platform {
    // Tells a cached answer from one not asked for yet, since id 0 and major 0 are also what a
    // failed query leaves.
    bool known = false;
    DWORD id = 0, major = 0;
};
Platform g_platform;  // filled once on first use

void copy_found(const WIN32_FIND_DATAW& w, FoundEntry* out) {
    // The entry is cleared first, so fields that a failed conversion does not fill are zero and
    // not left over from the entry before.
    std::memset(out, 0, sizeof *out);
    std::memcpy(out->wide_name, w.cFileName, sizeof(wchar_t) * (wcslen(w.cFileName) + 1));
    WideCharToMultiByte(CP_ACP, 0, w.cFileName, -1, out->name, sizeof out->name, nullptr, nullptr);
    WideCharToMultiByte(CP_ACP, 0, w.cAlternateFileName, -1, out->short_name, sizeof out->short_name,
                        nullptr, nullptr);
    out->size = (static_cast<uint64_t>(w.nFileSizeHigh) << 32) | w.nFileSizeLow;
    out->attributes = w.dwFileAttributes;
    out->creation_time = from_ft(w.ftCreationTime);
    out->access_time = from_ft(w.ftLastAccessTime);
    out->write_time = from_ft(w.ftLastWriteTime);
}

// The counterpart for systems without the wide find functions: here the narrow name is the source
// and the wide one is converted from it. If the conversion fails, wide_name stays empty from the
// clearing.
void copy_found(const WIN32_FIND_DATAA& a, FoundEntry* out) {
    std::memset(out, 0, sizeof *out);
    lstrcpynA(out->name, a.cFileName, sizeof out->name);
    wchar_t wide[1024];
    if (MultiByteToWideChar(CP_ACP, 0, a.cFileName, -1, wide, 1024))
        std::memcpy(out->wide_name, wide, sizeof(wchar_t) * (wcslen(wide) + 1));
    lstrcpynA(out->short_name, a.cAlternateFileName, sizeof out->short_name);
    out->size = (static_cast<uint64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
    out->attributes = a.dwFileAttributes;
    out->creation_time = from_ft(a.ftCreationTime);
    out->access_time = from_ft(a.ftLastAccessTime);
    out->write_time = from_ft(a.ftLastWriteTime);
}

// Set once the destination has been entered. Process-wide, as the current
// folder is.
bool g_entered = false;

// Long names. A path of MAX_PATH units or more (folders: 248) is refused by
// the system's ordinary forms, so such names are handed over in the "\\?\"
// form of their full path. A destination that the system will not make the
// current folder for its length is kept here instead, and every relative
// name is resolved against it.
constexpr size_t kShortLimit = 248;
constexpr size_t kLongCapacity = 2100;  // a 1024-unit folder, a 1024-unit name, the prefix
wchar_t g_long_folder[1100];            // the entered destination when the system refused it
bool g_folder_kept = false;

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }
bool is_relative(const wchar_t* p) { return !is_separator(p[0]) && !(p[0] && p[1] == L':'); }

// The full path of `name` in the "\\?\" form, when the name needs it.
bool long_form(const wchar_t* name, wchar_t* out, size_t capacity) {
    if (name[0] == L'\\' && name[1] == L'\\' && name[2] == L'?' && name[3] == L'\\') return false;  // as it is
    size_t length = wcslen(name);
    bool relative = is_relative(name);
    size_t base = 0;
    if (relative) base = g_folder_kept ? wcslen(g_long_folder) : GetCurrentDirectoryW(0, nullptr);
    if (!(relative && g_folder_kept) && base + 1 + length < kShortLimit) return false;
    wchar_t joined[kLongCapacity];
    if (relative && g_folder_kept) {
        size_t n = wcslen(g_long_folder);
        if (n + 1 + length + 1 > kLongCapacity) return false;
        std::memcpy(joined, g_long_folder, n * sizeof(wchar_t));
        joined[n] = L'\\';
        std::memcpy(joined + n + 1, name, (length + 1) * sizeof(wchar_t));
        name = joined;
    }
    wchar_t full[kLongCapacity];
    DWORD n = GetFullPathNameW(name, kLongCapacity, full, nullptr);
    if (n == 0 || n >= kLongCapacity) return false;
    bool unc = full[0] == L'\\' && full[1] == L'\\';
    const wchar_t* prefix = unc ? L"\\\\?\\UNC" : L"\\\\?\\";
    size_t p = wcslen(prefix);
    const wchar_t* rest = unc ? full + 1 : full;  // "\\server\share" keeps one of its backslashes
    size_t r = wcslen(rest);
    if (p + r + 1 > capacity) return false;
    std::memcpy(out, prefix, p * sizeof(wchar_t));
    std::memcpy(out + p, rest, (r + 1) * sizeof(wchar_t));
    return true;
}

// The full path a "\\?\" name stands for ("\\?\UNC\server" back to
// "\\server"); unc: room for the rewritten form (kLongCapacity units).
const wchar_t* plain_full_path(const wchar_t* long_name, wchar_t* unc) {
    const wchar_t* full = long_name + 4;
    if (full[0] == L'U' && full[1] == L'N' && full[2] == L'C' && full[3] == L'\\') {
        unc[0] = L'\\';
        lstrcpynW(unc + 1, full + 3, kLongCapacity - 1);
        return unc;
    }
    return full;
}

// The form of a name the system takes: wide() is the UTF-16 name to use (the
// given wide name, or the long form), or null for the narrow name as it is.
class SysName {
public:
    SysName(const char* name, const char16_t* wide_name) {
        if (nt_version() == 0) return;
        const wchar_t* candidate = nullptr;
        wchar_t converted[1024];
        if (use_wide(wide_name)) candidate = W(wide_name);
        else if (name && MultiByteToWideChar(CP_ACP, 0, name, -1, converted, 1024) > 0) candidate = converted;
        if (!candidate) return;
        if (long_form(candidate, text_, kLongCapacity)) wide_ = text_;
        else if (use_wide(wide_name)) wide_ = W(wide_name);
    }
    const wchar_t* wide() const { return wide_; }

private:
    const wchar_t* wide_ = nullptr;
    wchar_t text_[kLongCapacity];
};

// Files from this size on get their size set before they are written.
constexpr int64_t kPresizeFrom = 65536;

constexpr DWORD kReparsePoint = 0x400;          // FILE_ATTRIBUTE_REPARSE_POINT
constexpr DWORD kOpenReparsePoint = 0x00200000;  // FILE_FLAG_OPEN_REPARSE_POINT

// Reparse points exist from NT 5 on; earlier systems know neither the
// attribute nor the flag.
bool has_reparse_points() { return nt_version() >= 5; }
// Gives 0 on systems that do not know the flag, so callers can combine it with their other flags
// without asking for the version.
DWORD open_reparse_flag() { return has_reparse_points() ? kOpenReparsePoint : 0; }

// The name in UTF-16 for the checks (the wide one, or the narrow one converted).
bool checked_name(const char* name, const char16_t* wide_name, wchar_t* out, int capacity) {
    // The same choice as the operation itself makes, so the name that is checked is the name that
    // is then used.
    if (use_wide(wide_name)) {
        lstrcpynW(out, W(wide_name), capacity);
        return true;
    }
    return name && MultiByteToWideChar(CP_ACP, 0, name, -1, out, capacity) > 0;
}

// The name in UTF-16 as the system takes it: its "\\?\" form where it needs
// one, else as it is.
bool wide_path(const char* name, const char16_t* wide_name, wchar_t* out, size_t capacity) {
    wchar_t plain[1024];
    if (!checked_name(name, wide_name, plain, 1024)) return false;
    if (!long_form(plain, out, capacity)) lstrcpynW(out, plain, static_cast<int>(capacity));
    return true;
}

// The folders on the way of the last relative name let through, none of
// them a reparse point: an install makes name after name in one folder, and
// each name is checked three or four times (the existence check, the
// creation, the attributes), so the next name in the same folder skips the
// look at every folder already seen (a look is a full path lookup under
// Wine, 15-20 per file on a deep tree). The module makes no reparse point
// itself; whatever it does that could put another folder under a name it has
// seen (removing or moving names, entering another folder) forgets them for
// every thread (the generation). Only plain ways are kept: a refused name is
// looked at afresh every time.
std::atomic<uint32_t> g_way_generation{1};
struct PlainWay {
    uint32_t generation = 0;
    size_t length = 0;  // units of `folder`, without its last separator
    wchar_t folder[1024];
};
thread_local PlainWay t_plain_way;

void forget_plain_ways() { g_way_generation.fetch_add(1, std::memory_order_relaxed); }

// How many units at the start of `path` are a folder way known to be plain
// (0: none), the separator after it included.
size_t known_plain_prefix(const wchar_t* path) {
    const PlainWay& w = t_plain_way;
    if (!w.length || w.generation != g_way_generation.load(std::memory_order_relaxed)) return 0;
    if (std::wcsncmp(path, w.folder, w.length) != 0 || !is_separator(path[w.length])) return 0;
    return w.length + 1;
}

void keep_plain_way(const wchar_t* path, size_t folder_length) {
    PlainWay& w = t_plain_way;
    if (folder_length >= sizeof w.folder / sizeof w.folder[0]) return;
    std::wmemcpy(w.folder, path, folder_length);
    w.length = folder_length;
    w.generation = g_way_generation.load(std::memory_order_relaxed);
}

// True when a relative name beneath the entered destination may not be used:
// a folder on its way is a reparse point, or a component is "..".
bool way_is_refused(const char* name, const char16_t* wide_name) {
    if (!g_entered || !has_reparse_points()) return false;
    wchar_t path[1024];
    if (!checked_name(name, wide_name, path, 1024)) return false;
    if (is_separator(path[0]) || (path[0] && path[1] == L':')) return false;  // not beneath it
    size_t start = known_plain_prefix(path);
    size_t last_separator = 0;
    for (size_t i = start;; ++i) {
        bool end = path[i] == 0;
        if (end || is_separator(path[i])) {
            if (i - start == 2 && path[start] == L'.' && path[start + 1] == L'.') return true;
            if (end) {
                if (last_separator) keep_plain_way(path, last_separator);
                return false;
            }
            last_separator = i;
            wchar_t saved = path[i];
            path[i] = 0;
            DWORD a = INVALID_FILE_ATTRIBUTES;
            if (i > 0) {
                wchar_t long_path[kLongCapacity];
                a = GetFileAttributesW(long_form(path, long_path, kLongCapacity) ? long_path : path);
            }
            path[i] = saved;
            if (a != INVALID_FILE_ATTRIBUTES && (a & kReparsePoint)) return true;
            start = i + 1;
        }
    }
}

DWORD raw_attributes(const char* name, const char16_t* wide_name) {
    SysName n(name, wide_name);
    return n.wide() ? GetFileAttributesW(n.wide()) : GetFileAttributesA(name);
}

// Looks at the last component only. A name that does not exist counts as no link, so a new file
// can be made under it.
bool leaf_is_link(const char* name, const char16_t* wide_name) {
    if (!has_reparse_points()) return false;
    DWORD a = raw_attributes(name, wide_name);
    return a != INVALID_FILE_ATTRIBUTES && (a & kReparsePoint);
}

// Remembers which family of find functions opened the handle, because find_next has to go on with
// the same one.
struct FindState {
    HANDLE handle;
    bool wide;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Removes the link at a name itself (a file link, a folder link or a
// junction), never what it points to: the handle is the reparse point, and it
// goes when the handle is closed. RemoveDirectory would not take a folder link
// everywhere (Wine refuses it).
bool remove_link_itself(const wchar_t* path) {
    forget_plain_ways();
    HANDLE h = CreateFileW(path, DELETE, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | kOpenReparsePoint | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

// What stands at an existing name, seen on a handle of the name itself: a
// reparse point, or a file with more than one name.
bool is_shared_or_link(const wchar_t* path) {
    HANDLE h = CreateFileW(path, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | kOpenReparsePoint,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return true;  // cannot be told: treated as a link
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return !ok || info.nNumberOfLinks > 1 || (info.dwFileAttributes & kReparsePoint);
}

// True when the name opens a file that the system knows by another path: a
// link it does not show as one (Wine shows a Unix link to a file as that
// file). Systems without the final-path call (before Vista) have no links
// to files.
bool opens_elsewhere(const wchar_t* path) {
    using FinalPath = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    FinalPath final_path =
        kernel ? reinterpret_cast<FinalPath>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetFinalPathNameByHandleW")))
               : nullptr;
    if (!final_path) return false;
    HANDLE h = CreateFileW(path, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return true;  // cannot be told: not moved
    wchar_t seen[kLongCapacity];
    DWORD n = final_path(h, seen, kLongCapacity, 0);
    CloseHandle(h);
    if (n == 0 || n >= kLongCapacity) return true;
    // Both as \\?\ full paths, compared without regard to letter case.
    const wchar_t* a = path;
    const wchar_t* b = seen;
    if (wcsncmp(a, L"\\\\?\\", 4) == 0) a += 4;
    if (wcsncmp(b, L"\\\\?\\", 4) == 0) b += 4;
    return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a, -1, b, -1) != CSTR_EQUAL;
}

// A fresh empty file is made beside `path` and renamed over it: afterwards
// the name is that file, whatever stood there. The handle is open for
// writing (NT family only: FILE_SHARE_DELETE lets the open file be renamed).
HANDLE replace_with_fresh(const wchar_t* path) {
    forget_plain_ways();
    wchar_t fresh[kLongCapacity + 12];
    size_t n = wcslen(path);
    if (n + 12 > sizeof fresh / sizeof fresh[0]) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    for (int k = 0; k < 100; ++k) {
        std::memcpy(fresh, path, n * sizeof(wchar_t));
        wchar_t suffix[12] = L".mv~new00";
        suffix[7] = static_cast<wchar_t>(L'0' + k / 10);
        suffix[8] = static_cast<wchar_t>(L'0' + k % 10);
        std::memcpy(fresh + n, suffix, sizeof suffix);
        HANDLE h = CreateFileW(fresh, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL | kOpenReparsePoint, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            DWORD e = GetLastError();
            if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) continue;
            return INVALID_HANDLE_VALUE;
        }
        if (MoveFileExW(fresh, path, MOVEFILE_REPLACE_EXISTING)) return h;
        DWORD e = GetLastError();
        CloseHandle(h);
        DeleteFileW(fresh);
        SetLastError(e);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

}  // namespace

// Returns the major version on NT and 0 on any other system, so "!= 0" means NT. The platform has
// to be checked because Windows 95 and NT 4 both report major version 4. If the query fails, the
// zeros are cached and the system is treated as not NT from then on.
int nt_version() {
    if (!g_platform.known) {
        OSVERSIONINFOA info;
        std::memset(&info, 0, sizeof info);
        info.dwOSVersionInfoSize = sizeof info;  // 148
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        if (GetVersionExA(&info)) {
#pragma GCC diagnostic pop
            g_platform.id = info.dwPlatformId;
            g_platform.major = info.dwMajorVersion;
        }
        g_platform.known = true;
    }
    return g_platform.id == VER_PLATFORM_WIN32_NT ? static_cast<int>(g_platform.major) : 0;
}

FileHandle open_file(const char* name, const char16_t* wide_name, bool for_update, bool share_write) {
    if (for_update && (way_is_refused(name, wide_name) || leaf_is_link(name, wide_name))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return kInvalidHandle;
    }
    DWORD access = GENERIC_READ | (for_update ? GENERIC_WRITE : 0);
    DWORD share = FILE_SHARE_READ | (share_write ? FILE_SHARE_WRITE : 0);
    DWORD flags = FILE_FLAG_SEQUENTIAL_SCAN | (for_update ? open_reparse_flag() : 0);
    SysName n(name, wide_name);
    HANDLE h = n.wide() ? CreateFileW(n.wide(), access, share, nullptr, OPEN_EXISTING, flags, nullptr)
                        : CreateFileA(name, access, share, nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return kInvalidHandle;
    // Written into only when it is one file with one name, seen on the open
    // handle (a name changed since the checks above is caught here).
    if (for_update && has_reparse_points()) {
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(h, &info) || info.nNumberOfLinks > 1 || (info.dwFileAttributes & kReparsePoint)) {
            CloseHandle(h);
            SetLastError(ERROR_ACCESS_DENIED);
            return kInvalidHandle;
        }
    }
    return reinterpret_cast<FileHandle>(h);
}

namespace {
FileHandle create_as(const char* name, const char16_t* wide_name, DWORD disposition) {
    DWORD flags = FILE_ATTRIBUTE_NORMAL | open_reparse_flag();
    SysName n(name, wide_name);
    HANDLE h = n.wide()
                   ? CreateFileW(n.wide(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                                 flags, nullptr)
                   : CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition, flags,
                                 nullptr);
    return h == INVALID_HANDLE_VALUE ? kInvalidHandle : reinterpret_cast<FileHandle>(h);
}
}  // namespace

FileHandle create_file(const char* name, const char16_t* wide_name) {
    if (way_is_refused(name, wide_name)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return kInvalidHandle;
    }
    if (nt_version() == 0) return create_as(name, wide_name, CREATE_ALWAYS);  // no links on these systems
    wchar_t path[kLongCapacity];
    if (!wide_path(name, wide_name, path, kLongCapacity)) return create_as(name, wide_name, CREATE_ALWAYS);
    // A free name is looked up once, by the exclusive creation itself (under
    // Wine a name that is not there costs a read of its whole folder); only
    // when something stands there is it looked at.
    FileHandle made = create_as(name, wide_name, CREATE_NEW);
    if (made != kInvalidHandle) return made;
    DWORD e = GetLastError();
    if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) return kInvalidHandle;
    // A link in the file's place is removed (the link, not its target).
    if (leaf_is_link(name, wide_name)) {
        if (!remove_link_itself(path)) return kInvalidHandle;
        made = create_as(name, wide_name, CREATE_NEW);
        if (made != kInvalidHandle) return made;
        e = GetLastError();
        if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) return kInvalidHandle;
    }
    // Something stands at the name: it is replaced, never written into.
    HANDLE h = replace_with_fresh(path);
    return h == INVALID_HANDLE_VALUE ? kInvalidHandle : reinterpret_cast<FileHandle>(h);
}

FileHandle create_new_file(const char* name, const char16_t* wide_name) {
    if (way_is_refused(name, wide_name)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return kInvalidHandle;
    }
    // CREATE_NEW fails on anything at the name, a link included.
    return create_as(name, wide_name, CREATE_NEW);
}

// The end of a file is reported as true with a count of 0, so callers must look at done as well as
// at the result.
bool read_file(FileHandle h, void* buffer, uint32_t count, uint32_t* done) {
    if (fault_now(Fault::Read)) {
        *done = 0;
        SetLastError(ERROR_READ_FAULT);
        return false;
    }
    DWORD n = 0;
    BOOL ok = ReadFile(reinterpret_cast<HANDLE>(h), buffer, count, &n, nullptr);
    *done = n;
    // When the writer closes its end of a pipe, ReadFile fails with this error. Turning it into
    // true with 0 bytes makes a pipe end the same way as a file.
    if (!ok && GetLastError() == ERROR_BROKEN_PIPE) return true;  // end of a pipe
    return ok != 0;
}

bool write_file(FileHandle h, const void* buffer, uint32_t count, uint32_t* done) {
    if (fault_now(Fault::Write)) {
        // A disk that fills up: half of the buffer is written, then the error.
        DWORD half = count / 2, written = 0;
        if (half) WriteFile(reinterpret_cast<HANDLE>(h), buffer, half, &written, nullptr);
        *done = written;
        SetLastError(ERROR_DISK_FULL);
        return false;
    }
    DWORD n = 0;
    BOOL ok = WriteFile(reinterpret_cast<HANDLE>(h), buffer, count, &n, nullptr);
    *done = n;
    // A short write is a failure even if the system reports success; done still tells how much
    // went out.
    return ok && n == count;
}

bool seek_file(FileHandle h, int64_t offset, SeekOrigin origin) {
    // SetFilePointer takes the offset in two halves: 0x100000005 goes in as high 1 and low 5. For
    // -1 both halves are -1, so moves backwards work as well.
    LONG high = static_cast<LONG>(offset >> 32);
    DWORD method = origin == SeekOrigin::Begin ? FILE_BEGIN : origin == SeekOrigin::Current ? FILE_CURRENT : FILE_END;
    // INVALID_SET_FILE_POINTER is 0xFFFFFFFF, which is also the proper low half of a position such
    // as 0x1FFFFFFFF. Only the last error tells the two apart, so an old error must be cleared
    // before the call.
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(reinterpret_cast<HANDLE>(h), static_cast<LONG>(offset & 0xFFFFFFFF), &high, method);
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

bool tell_file(FileHandle h, int64_t* position) {
    LONG high = 0;
    SetLastError(NO_ERROR);
    // A move by 0 from the current place changes nothing and returns the position, with its upper
    // half in high.
    DWORD low = SetFilePointer(reinterpret_cast<HANDLE>(h), 0, &high, FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
    *position = (static_cast<int64_t>(high) << 32) | low;
    return true;
}

bool close_file(FileHandle h) { return CloseHandle(reinterpret_cast<HANDLE>(h)) != 0; }

bool set_end_of_file(FileHandle h) { return SetEndOfFile(reinterpret_cast<HANDLE>(h)) != 0; }

// Character devices and pipes count as devices; they have no size and cannot be repositioned like
// a disk file.
bool is_device(FileHandle h) {
    DWORD type = GetFileType(reinterpret_cast<HANDLE>(h));
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

// SetEndOfFile reserves the file's space in one piece. A small file gains
// nothing from it (its first write or two get it its few clusters anyway)
// and would pay three calls more (the seeks and SetEndOfFile).
bool presizing_pays(int64_t size) { return size >= kPresizeFrom; }

bool file_size(FileHandle h, int64_t* size) {
    // Consoles and pipes have no size to report, so they fail here and leave size untouched.
    if (GetFileType(reinterpret_cast<HANDLE>(h)) != FILE_TYPE_DISK) return false;
    DWORD high = 0;
    SetLastError(NO_ERROR);
    DWORD low = GetFileSize(reinterpret_cast<HANDLE>(h), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
    *size = (static_cast<int64_t>(high) << 32) | low;
    return true;
}

// A null pointer leaves that time of the file unchanged. Mind the order: this function takes
// modification first, while SetFileTime wants creation, access, then last write.
bool set_file_times(FileHandle h, const uint64_t* modification, const uint64_t* creation, const uint64_t* access) {
    FILETIME m, c, a;
    if (modification) m = to_ft(*modification);
    if (creation) c = to_ft(*creation);
    if (access) a = to_ft(*access);
    return SetFileTime(reinterpret_cast<HANDLE>(h), creation ? &c : nullptr, access ? &a : nullptr,
                       modification ? &m : nullptr) != 0;
}

uint32_t get_attributes(const char* name, const char16_t* wide_name) {
    // A refused name looks the same to the caller as one that does not exist.
    if (way_is_refused(name, wide_name)) return kInvalidAttributes;
    return raw_attributes(name, wide_name);
}

bool set_attributes(const char* name, const char16_t* wide_name, uint32_t attributes) {
    if (way_is_refused(name, wide_name)) return false;
    if (has_reparse_points()) {
        DWORD a = raw_attributes(name, wide_name);
        if (a != INVALID_FILE_ATTRIBUTES && (a & kReparsePoint)) return true;  // a link keeps its own attributes
        // Already so (a new file or folder mostly is): setting them would
        // open and close the file once more for nothing.
        if (a == attributes) return true;
    }
    SysName n(name, wide_name);
    return (n.wide() ? SetFileAttributesW(n.wide(), attributes) : SetFileAttributesA(name, attributes)) != 0;
}

// Attributes are set by name once the file is closed (a read-only file could
// not be finished otherwise): the caller does that when this declines.
bool set_open_file_attributes(FileHandle, uint32_t, const uint8_t*, uint32_t) { return false; }

int create_folder(const char* name, const char16_t* wide_name) {
    if (way_is_refused(name, wide_name)) return 1;
    SysName n(name, wide_name);
    BOOL ok = n.wide() ? CreateDirectoryW(n.wide(), nullptr) : CreateDirectoryA(name, nullptr);
    if (ok) return 0;
    DWORD e = GetLastError();
    return (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) ? 2 : 1;
}

bool delete_file(const char* name, const char16_t* wide_name) {
    forget_plain_ways();
    if (way_is_refused(name, wide_name)) return false;
    wchar_t path[kLongCapacity];
    if (nt_version() == 0 || !wide_path(name, wide_name, path, kLongCapacity)) {
        SysName n(name, wide_name);
        return (n.wide() ? DeleteFileW(n.wide()) : DeleteFileA(name)) != 0;
    }
    if (leaf_is_link(name, wide_name)) return remove_link_itself(path);
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return false;
    // The name becomes a fresh file of its own, which is then deleted.
    HANDLE h = replace_with_fresh(path);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return DeleteFileW(path) != 0;
    }
    // Not replaceable (open elsewhere, say): deleted in place only when it is
    // plainly one file with one name.
    if (is_shared_or_link(path)) return false;
    return DeleteFileW(path) != 0;
}

bool remove_folder(const char* name) {
    forget_plain_ways();
    if (way_is_refused(name, nullptr)) return false;
    SysName n(name, nullptr);
    return (n.wide() ? RemoveDirectoryW(n.wide()) : RemoveDirectoryA(name)) != 0;
}

bool move_file(const char* from, const char* to) {
    forget_plain_ways();
    if (way_is_refused(from, nullptr) || way_is_refused(to, nullptr)) return false;
    SysName old_name(from, nullptr), new_name(to, nullptr);
    if (old_name.wide() || new_name.wide()) {
        wchar_t a[1024], b[1024];
        const wchar_t* x = old_name.wide();
        const wchar_t* y = new_name.wide();
        if (!x && MultiByteToWideChar(CP_ACP, 0, from, -1, a, 1024) > 0) x = a;
        if (!y && MultiByteToWideChar(CP_ACP, 0, to, -1, b, 1024) > 0) y = b;
        return x && y && MoveFileW(x, y) != 0;
    }
    return MoveFileA(from, to) != 0;
}

bool is_plain_file(const char* name) {
    if (way_is_refused(name, nullptr)) return false;
    if (nt_version() == 0) {
        // No links on this family.
        DWORD a = GetFileAttributesA(name);
        return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
    }
    wchar_t path[kLongCapacity];
    if (!wide_path(name, nullptr, path, kLongCapacity)) return false;
    DWORD a = GetFileAttributesW(path);
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY) || is_shared_or_link(path)) return false;
    return !opens_elsewhere(path);
}

bool replace_file(const char* from, const char* to) {
    forget_plain_ways();
    if (way_is_refused(from, nullptr) || way_is_refused(to, nullptr)) return false;
    if (nt_version() > 0) return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
    DeleteFileA(to);
    return MoveFileA(from, to) != 0;
}

bool full_path(const char* name, char* out, uint32_t capacity) {
    char buffer[1024];
    SysName long_name(name, nullptr);
    if (long_name.wide()) {
        // Back from the "\\?\" form to the full path a person reads.
        wchar_t unc[kLongCapacity];
        const wchar_t* w = plain_full_path(long_name.wide(), unc);
        int n = WideCharToMultiByte(CP_ACP, 0, w, -1, buffer, sizeof buffer, nullptr, nullptr);
        if (n <= 0 || static_cast<uint32_t>(n) > capacity) return false;
        std::memcpy(out, buffer, static_cast<size_t>(n));
        return true;
    }
    char* file_part = nullptr;
    DWORD n = GetFullPathNameA(name, sizeof buffer, buffer, &file_part);
    if (n == 0 || n >= sizeof buffer || n + 1 > capacity) return false;
    std::memcpy(out, buffer, n + 1);
    return true;
}

bool set_folder_times(const char* name, const uint64_t* modification, const uint64_t* creation, const uint64_t* access) {
    if (way_is_refused(name, nullptr)) return false;
    SysName n(name, nullptr);
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | open_reparse_flag();
    HANDLE h = n.wide() ? CreateFileW(n.wide(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, flags, nullptr)
                        : CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = set_file_times(reinterpret_cast<FileHandle>(h), modification, creation, access);
    CloseHandle(h);
    return ok;
}

FindHandle find_first(const char* mask, const char16_t* wide_mask, FoundEntry* out) {
    FindState* s = new FindState;
    s->wide = nt_version() != 0;
    if (s->wide) {
        WIN32_FIND_DATAW w;
        wchar_t converted[1024];
        const wchar_t* m = W(wide_mask);
        if (!wide_mask || !*wide_mask) {
            if (!MultiByteToWideChar(CP_ACP, 0, mask, -1, converted, 1024)) converted[0] = 0;
            m = converted;
        }
        SysName long_mask(nullptr, reinterpret_cast<const char16_t*>(m));
        if (long_mask.wide()) m = long_mask.wide();
        s->handle = FindFirstFileW(m, &w);
        if (s->handle != INVALID_HANDLE_VALUE) copy_found(w, out);
    } else {
        WIN32_FIND_DATAA a;
        s->handle = FindFirstFileA(mask, &a);
        if (s->handle != INVALID_HANDLE_VALUE) copy_found(a, out);
    }
    if (s->handle == INVALID_HANDLE_VALUE) {
        delete s;
        return kInvalidFind;
    }
    return reinterpret_cast<FindHandle>(s);
}

// The end of the list and an error both return false. The handle stays open in either case and
// still has to be closed.
bool find_next(FindHandle h, FoundEntry* out) {
    if (h == kInvalidFind) return false;
    FindState* s = reinterpret_cast<FindState*>(h);
    if (s->wide) {
        WIN32_FIND_DATAW w;
        if (!FindNextFileW(s->handle, &w)) return false;
        copy_found(w, out);
    } else {
        WIN32_FIND_DATAA a;
        if (!FindNextFileA(s->handle, &a)) return false;
        copy_found(a, out);
    }
    return true;
}

void find_close(FindHandle h) {
    if (h == kInvalidFind) return;
    FindState* s = reinterpret_cast<FindState*>(h);
    FindClose(s->handle);
    delete s;
}

// Milliseconds in 32 bits, which start again from 0 after about 49.7 days. Take differences in
// unsigned arithmetic to get the elapsed time right across that point.
uint32_t tick_count() { return GetTickCount(); }
void sleep_ms(uint32_t ms) { Sleep(ms); }

bool module_path(char* out, uint32_t capacity) {
    DWORD n = GetModuleFileNameA(nullptr, out, capacity);
    // A path that does not fit is cut and n equals capacity, so only a smaller n means the whole
    // path.
    return n > 0 && n < capacity;
}

const char* command_line() { return GetCommandLineA(); }

// A null value removes the variable from the environment.
bool set_environment(const char* name, const char* value) { return SetEnvironmentVariableA(name, value) != 0; }

bool get_environment(const char* name, char* out, uint32_t capacity) {
    DWORD n = GetEnvironmentVariableA(name, out, capacity);
    // When the buffer is too small, n is the size needed and so not below capacity. A variable
    // that is set but empty gives 0 and is reported like a missing one.
    return n > 0 && n < capacity;
}

bool current_folder(char* out, uint32_t capacity) {
    if (nt_version() != 0) {
        // Through UTF-16: the narrow form refuses a folder past MAX_PATH.
        wchar_t folder[1100];
        DWORD units = g_folder_kept ? static_cast<DWORD>(wcslen(g_long_folder)) : GetCurrentDirectoryW(1100, folder);
        if (g_folder_kept) lstrcpynW(folder, g_long_folder, 1100);
        if (units == 0 || units >= 1100) return false;
        int n = WideCharToMultiByte(CP_ACP, 0, folder, -1, out, static_cast<int>(capacity), nullptr, nullptr);
        return n > 0;
    }
    DWORD n = GetCurrentDirectoryA(capacity, out);
    return n > 0 && n < capacity;
}

bool set_current_folder(const char* name, const char16_t* wide_name) {
    forget_plain_ways();
    SysName n(name, wide_name);
    if (n.wide() && n.wide()[0] == L'\\' && n.wide()[1] == L'\\' && n.wide()[2] == L'?') {
        // A long path: the system may take it as the current folder (where
        // long paths are enabled) or not; then it is kept here, and relative
        // names are made full against it.
        wchar_t unc[kLongCapacity];
        const wchar_t* full = plain_full_path(n.wide(), unc);
        DWORD a = GetFileAttributesW(n.wide());
        if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) return false;
        if (wcslen(full) >= 1100) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
        g_folder_kept = !SetCurrentDirectoryW(full);
        if (g_folder_kept) lstrcpynW(g_long_folder, full, 1100);
        g_entered = true;
        return true;
    }
    if (!(n.wide() ? SetCurrentDirectoryW(n.wide()) : SetCurrentDirectoryA(name))) return false;
    g_folder_kept = false;
    g_entered = true;  // the destination: names beneath it are checked for reparse points
    return true;
}

bool is_link(const char* name, const char16_t* wide_name) {
    return !way_is_refused(name, wide_name) && leaf_is_link(name, wide_name);
}

namespace {
// The volume serial number and file index together name the file itself, not its path: two hard
// links to one file give the same pair.
bool identity_of(HANDLE h, FileIdentity* out) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    out->volume = info.dwVolumeSerialNumber;
    out->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}
}  // namespace

bool file_identity(const char* name, const char16_t* wide_name, FileIdentity* out) {
    if (way_is_refused(name, wide_name)) return false;
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (nt_version() ? FILE_SHARE_DELETE : 0);
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | open_reparse_flag();
    SysName n(name, wide_name);
    HANDLE h = n.wide() ? CreateFileW(n.wide(), 0, share, nullptr, OPEN_EXISTING, flags, nullptr)
                                   : CreateFileA(name, 0, share, nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = identity_of(h, out);
    CloseHandle(h);
    return ok;
}

bool handle_identity(FileHandle h, FileIdentity* out) {
    return h != kInvalidHandle && identity_of(reinterpret_cast<HANDLE>(h), out);
}

bool temp_folder(char* out, uint32_t capacity) {
    // When the buffer is too small GetTempPath returns the size it needs, so a result not below
    // capacity is a failure. The path it gives ends with a backslash.
    DWORD n = GetTempPathA(capacity, out);
    return n > 0 && n < capacity;
}

void exit_process(int code) { ExitProcess(static_cast<UINT>(code)); }

char native_separator() { return '\\'; }

}  // namespace mv::os
