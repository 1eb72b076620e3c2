#include <windows.h>
#include <shellapi.h>

#include <cstring>

#include "platform/os_elevation.h"

namespace mv::os {

bool folder_writable(const char* folder) {
    char path[1024];
    size_t n = std::strlen(folder);
    if (n == 0 || n + 24 > sizeof path) return true;
    std::memcpy(path, folder, n + 1);
    // The nearest folder that exists.
    for (;;) {
        while (n > 0 && path[n - 1] == '\\') path[--n] = 0;
        DWORD a = GetFileAttributesA(path);
        if (a != INVALID_FILE_ATTRIBUTES) {
            if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return true;  // the install says what is wrong
            break;
        }
        char* cut = std::strrchr(path, '\\');
        if (!cut) return true;
        *cut = 0;
        n = static_cast<size_t>(cut - path);
    }
    // A new file that goes when it is closed.
    char probe[1024];
    for (DWORD attempt = 0; attempt < 16; ++attempt) {
        wsprintfA(probe, "%s\\mvs%08lx.tmp", path, static_cast<unsigned long>(GetTickCount() + attempt));
        HANDLE h = CreateFileA(probe, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    return false;
}

bool process_elevated() {
    char limited[8];
    if (GetEnvironmentVariableA("MOSSVIK_SFX_LIMITED_USER", limited, sizeof limited) == 1 && limited[0] == '1')
        return false;
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExA(&version) || version.dwPlatformId != VER_PLATFORM_WIN32_NT || version.dwMajorVersion < 6)
        return true;
#pragma GCC diagnostic pop
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return true;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    bool elevated = !GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) ||
                    elevation.TokenIsElevated != 0;
    CloseHandle(token);
    return elevated;
}

bool relaunch_elevated(const char* parameters, int32_t* exit_code) {
    char module[1024];
    DWORD n = GetModuleFileNameA(nullptr, module, sizeof module);
    if (n == 0 || n >= sizeof module) return false;
    SHELLEXECUTEINFOA info;
    std::memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = "runas";
    info.lpFile = module;
    info.lpParameters = parameters;
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExA(&info) || !info.hProcess) return false;
    // This process only waits: the elevated one installs.
    for (;;) {
        DWORD r = MsgWaitForMultipleObjects(1, &info.hProcess, FALSE, INFINITE, QS_ALLINPUT);
        if (r != WAIT_OBJECT_0 + 1) break;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    *exit_code = static_cast<int32_t>(code);
    return true;
}

}  // namespace mv::os
