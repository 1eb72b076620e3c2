// Windows side of the installer actions: the shell starts programs and
// documents (with a verb), the module deletes folder trees itself, the registry keeps the
// saved destinations and names the program-files folder, the shell-link
// object makes shortcuts, and the shell gets a folder-changed notice.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>

#include "platform/os.h"
#include "platform/os_actions.h"

namespace mv::os {
namespace {

// Puts the shell, registry and COM calls behind plain functions that mostly report failure as
// false, so callers never see an HKEY or an HRESULT. start_program hands out a process handle,
// which the two wait functions take and close_process must release; each of them also accepts
// kNoProcess. Both registry readers go through read_registry_text, and saved destinations are read
// and written under the one key named here, so changing it loses sight of values stored earlier.
constexpr const char* kSavedKey = "Software\\Mossvik SFX";

// Returns the text as stored: a REG_EXPAND_SZ value keeps its %names% unexpanded. After a false
// result out may already have been written to, so its content must not be used.
bool read_registry_text(HKEY root, const char* key, const char* value, char* out, uint32_t capacity) {
    HKEY h;
    if (RegOpenKeyExA(root, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    DWORD type = 0;
    // One byte is held back because registry text may be stored without its final zero. With
    // capacity 260 the query may fill 259 bytes; a value of 8 bytes then gets its zero at out[8].
    // A longer value makes the query fail instead of being cut.
    DWORD size = capacity > 0 ? capacity - 1 : 0;
    LONG r = RegQueryValueExA(h, value, nullptr, &type, reinterpret_cast<BYTE*>(out), &size);
    RegCloseKey(h);
    if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    out[size < capacity ? size : capacity - 1] = 0;
    return true;
}

}  // namespace

namespace {

// A started program and the job that holds it and every process it starts,
// so that its whole tree can be waited for.
struct StartedProgram {
    HANDLE process;
    HANDLE job;  // null where the system has no jobs or refused this one
};

StartedProgram* started(ProcessHandle process) { return reinterpret_cast<StartedProgram*>(process); }

}  // namespace

bool start_program(const char* file, const char* parameters, const char* verb, bool system_error_dialogs,
                   ProcessHandle* process) {
    *process = kNoProcess;
    SHELLEXECUTEINFOA info;
    std::memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_DDEWAIT | SEE_MASK_DOENVSUBST |
                 (system_error_dialogs ? 0 : SEE_MASK_FLAG_NO_UI);
    info.lpVerb = verb;
    info.lpFile = file;
    info.lpParameters = parameters && *parameters ? parameters : nullptr;
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExA(&info)) return false;
    if (!info.hProcess) return true;  // handed to a running program
    auto* program = new StartedProgram{info.hProcess, CreateJobObjectA(nullptr, nullptr)};
    if (program->job && !AssignProcessToJobObject(program->job, info.hProcess)) {
        CloseHandle(program->job);
        program->job = nullptr;
    }
    *process = reinterpret_cast<ProcessHandle>(program);
    return true;
}

void wait_for_input_idle(ProcessHandle process, uint32_t ms) {
    if (process != kNoProcess) WaitForInputIdle(started(process)->process, ms);
}

bool wait_for_process(ProcessHandle process, uint32_t ms) {
    if (process == kNoProcess) return true;
    return WaitForSingleObject(started(process)->process, ms) != WAIT_TIMEOUT;
}

bool wait_for_process_tree(ProcessHandle process, uint32_t ms) {
    if (!wait_for_process(process, ms)) return false;
    HANDLE job = started(process)->job;
    if (!job) return true;
    DWORD start = GetTickCount();
    for (;;) {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION counts;
        if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &counts, sizeof counts, nullptr) ||
            counts.ActiveProcesses == 0)
            return true;
        if (GetTickCount() - start >= ms) return false;
        Sleep(10);
    }
}

void close_process(ProcessHandle process) {
    if (process == kNoProcess) return;
    StartedProgram* program = started(process);
    CloseHandle(program->process);
    if (program->job) CloseHandle(program->job);
    delete program;
}

bool process_exit_code(ProcessHandle process, int32_t* code) {
    if (process == kNoProcess) return false;
    WaitForSingleObject(reinterpret_cast<HANDLE>(process), INFINITE);
    DWORD exit_code = 0;
    if (!GetExitCodeProcess(reinterpret_cast<HANDLE>(process), &exit_code)) return false;
    *code = static_cast<int32_t>(exit_code);
    return true;
}

// The dot must come after the last backslash: in "C:\a.exe\readme" the last dot belongs to a
// folder, so the answer is false. The comparison ignores case.
bool is_program_file(const char* name) {
    const char* dot = std::strrchr(name, '.');
    const char* sep = std::strrchr(name, '\\');
    return dot && (!sep || dot > sep) && lstrcmpiA(dot, ".exe") == 0;
}

// Drops at most one message of the calling thread without dispatching it, and returns at once when
// the queue is empty.
void discard_one_message() {
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
}

namespace {

// Removes what stands at `path` (a buffer of kTreePath bytes holding `length`
// of them): a link itself, a file, or a folder with all it holds, deepest
// first. A link is never descended through, whatever it points to; files go
// through delete_file, which never deletes through a link either.
constexpr size_t kTreePath = 1024;

bool remove_tree_at(char* path, size_t length, int depth) {
    DWORD a = GetFileAttributesA(path);
    if (a == INVALID_FILE_ATTRIBUTES) return false;
    if ((a & FILE_ATTRIBUTE_REPARSE_POINT) || !(a & FILE_ATTRIBUTE_DIRECTORY)) {
        if (delete_file(path, nullptr)) return true;
        // A read-only file is made writable, then deleted.
        if (!(a & FILE_ATTRIBUTE_READONLY) || (a & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
        SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
        return delete_file(path, nullptr);
    }
    if (depth > 200 || length + 3 > kTreePath) return false;
    bool all = true;
    std::memcpy(path + length, "\\*", 3);
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(path, &found);
    path[length] = 0;
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const char* n = found.cFileName;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
            size_t add = std::strlen(n);
            if (length + 1 + add + 1 > kTreePath) {
                all = false;
                continue;
            }
            path[length] = '\\';
            std::memcpy(path + length + 1, n, add + 1);
            if (!remove_tree_at(path, length + 1 + add, depth + 1)) all = false;
            path[length] = 0;
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    if (a & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(path, a & ~FILE_ATTRIBUTE_READONLY);
    return RemoveDirectoryA(path) != 0 && all;
}

}  // namespace

// The module's own walk, not the shell's tree delete: the shell would follow
// a folder link held in the tree and empty the folder it points to.
bool delete_tree(const char* folder) {
    char path[kTreePath];
    size_t n = std::strlen(folder);
    if (n == 0 || n >= kTreePath) return false;
    std::memcpy(path, folder, n + 1);
    while (n > 1 && (path[n - 1] == '\\' || path[n - 1] == '/') && path[n - 2] != ':') path[--n] = 0;
    return remove_tree_at(path, n, 0);
}

bool is_redirection(const char* name) {
    DWORD attributes = GetFileAttributesA(name);
    // INVALID_FILE_ATTRIBUTES has all its bits set, so without the first test a missing name would
    // pass for a reparse point.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool delete_at_reboot(const char* name) { return MoveFileExA(name, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0; }

// Deepest first, so that each folder is empty when its turn comes.
bool delete_tree_at_reboot(const char* folder) {
    char mask[1024];
    size_t n = std::strlen(folder);
    if (n == 0 || n + 3 > sizeof mask) return false;
    std::memcpy(mask, folder, n);
    std::memcpy(mask + n, "\\*", 3);
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(mask, &found);
    bool ok = true;
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!std::strcmp(found.cFileName, ".") || !std::strcmp(found.cFileName, "..")) continue;
            char name[1024];
            size_t m = std::strlen(found.cFileName);
            if (n + 1 + m + 1 > sizeof name) {
                ok = false;
                continue;
            }
            std::memcpy(name, folder, n);
            name[n] = '\\';
            std::memcpy(name + n + 1, found.cFileName, m + 1);
            bool folder_entry = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                                !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
            ok = (folder_entry ? delete_tree_at_reboot(name) : delete_at_reboot(name)) && ok;
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    return delete_at_reboot(folder) && ok;
}

bool program_files_folder(char* out, uint32_t capacity) {
    return read_registry_text(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                              out, capacity);
}

bool read_saved_destination(const char* value_name, char* out, uint32_t capacity) {
    return read_registry_text(HKEY_CURRENT_USER, kSavedKey, value_name, out, capacity);
}

// Creates the key if it is not there yet. The stored size counts the final zero, as REG_SZ
// requires.
bool write_saved_destination(const char* value_name, const char* data) {
    HKEY h;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kSavedKey, 0, nullptr, 0, KEY_WRITE, nullptr, &h, &disposition) !=
        ERROR_SUCCESS)
        return false;
    LONG r = RegSetValueExA(h, value_name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                            static_cast<DWORD>(std::strlen(data) + 1));
    RegCloseKey(h);
    return r == ERROR_SUCCESS;
}

bool shortcut_folder(ShortcutPlace place, char* out, uint32_t capacity) {
    int id = CSIDL_DESKTOPDIRECTORY;
    switch (place) {
        case ShortcutPlace::Programs: id = CSIDL_PROGRAMS; break;
        case ShortcutPlace::StartMenu: id = CSIDL_STARTMENU; break;
        case ShortcutPlace::Startup: id = CSIDL_STARTUP; break;
        case ShortcutPlace::Desktop: id = CSIDL_DESKTOPDIRECTORY; break;
    }
    LPITEMIDLIST items = nullptr;
    if (SHGetSpecialFolderLocation(nullptr, id, &items) != S_OK || !items) return false;
    char path[MAX_PATH];
    path[0] = 0;
    bool ok = SHGetPathFromIDListA(items, path) != FALSE;
    // The item list belongs to the caller of SHGetSpecialFolderLocation, so it is freed here,
    // before any of the returns below.
    CoTaskMemFree(items);
    size_t n = std::strlen(path);
    if (!ok || n == 0 || n + 1 > capacity) return false;
    std::memcpy(out, path, n + 1);
    return true;
}

// Empty or null optional fields are skipped, which leaves the link object's defaults. Nothing
// reaches the disk until Save.
bool create_shortcut(const ShortcutRequest& r) {
    HRESULT init = CoInitialize(nullptr);
    bool saved = false;
    IShellLinkA* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&link)))) {
        link->SetPath(r.target);
        if (r.description && *r.description) link->SetDescription(r.description);
        if (r.icon && *r.icon) link->SetIconLocation(r.icon, 0);
        if (r.arguments && *r.arguments) link->SetArguments(r.arguments);
        if (r.working_folder && *r.working_folder) link->SetWorkingDirectory(r.working_folder);
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            WCHAR wide[MAX_PATH];
            if (MultiByteToWideChar(CP_ACP, 0, r.link_file, -1, wide, MAX_PATH) > 0)
                saved = SUCCEEDED(file->Save(wide, TRUE));
            file->Release();
        }
        link->Release();
    }
    // Each successful CoInitialize, S_FALSE included, needs its own CoUninitialize; a failed one
    // must not be paired. It comes last because both interfaces have to be released while COM is
    // still up.
    if (SUCCEEDED(init)) CoUninitialize();
    return saved;
}

void notify_folder_changed(const char* folder) { SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, folder, nullptr); }

}  // namespace mv::os
