// Safe library loading on Windows. Systems with the search-flags update get
// SetDefaultDllDirectories(system folder only), which also covers what COM
// and the system libraries load on our behalf; each named load then asks for
// the system folder explicitly. Older systems (the 9x family, NT before the
// update) lack these entry points, so they are looked up at run time and the
// fallback loads by full path from GetSystemDirectory, with the altered search
// order so that the library's own dependencies are looked for there as well.
// SetDllDirectory("") additionally removes the current folder where it exists.
#include "platform/dll_safety.h"

#include <windows.h>

#include <cstring>

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

namespace mv {
namespace {

using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
using SetDllDirectoryAFn = BOOL(WINAPI*)(LPCSTR);

FARPROC kernel_function(const char* name) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    return kernel ? GetProcAddress(kernel, name) : nullptr;
}

// The search flags of LoadLibraryEx arrived with SetDefaultDllDirectories;
// its presence tells that LoadLibraryExA understands them.
bool search_flags_supported() {
    static const bool supported = kernel_function("SetDefaultDllDirectories") != nullptr;
    return supported;
}

HMODULE load_by_system_path(const char* name) {
    char path[MAX_PATH + 1];
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    size_t name_length = std::strlen(name);
    if (length == 0 || length >= MAX_PATH || length + 1 + name_length >= sizeof(path)) return nullptr;
    if (path[length - 1] != '\\') path[length++] = '\\';
    std::memcpy(path + length, name, name_length + 1);
    return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

void harden_dll_search() {
    auto set_default = reinterpret_cast<SetDefaultDllDirectoriesFn>(
        reinterpret_cast<void*>(kernel_function("SetDefaultDllDirectories")));
    if (set_default) set_default(LOAD_LIBRARY_SEARCH_SYSTEM32);
    auto set_directory =
        reinterpret_cast<SetDllDirectoryAFn>(reinterpret_cast<void*>(kernel_function("SetDllDirectoryA")));
    if (set_directory) set_directory("");
}

void* load_system_library(const char* name) {
    if (!name || !*name) return nullptr;
    if (search_flags_supported()) {
        HMODULE library = LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (library || GetLastError() != ERROR_INVALID_PARAMETER) return library;
    }
    return load_by_system_path(name);
}

void free_system_library(void* library) {
    if (library) FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace mv
