// The system choosers and locale services behind the dialogs: the folder
// browser of the Browse button, the open-file chooser of the next-volume
// prompt, file-system completion in the destination field and the number
// format of the replace prompt. SHAutoComplete is taken from shlwapi.dll only
// when something else already loaded it; the module never loads it itself.
#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

#include <cstring>

#include "ui/win32/win32_support.h"

namespace mv::win32ui {
namespace {

using ShAutoCompleteFn = HRESULT(WINAPI*)(HWND, DWORD);
constexpr DWORD kCompleteFileSystemOnly = 0x10;
constexpr size_t kFilterCapacity = 512;

bool nt_family_5_or_later() {
    DWORD version = GetVersion();
    return (version & 0x80000000u) == 0 && LOBYTE(LOWORD(version)) >= 5;
}

// Appends text and its terminator at *used; false when it does not fit
// (leaving room for the list's final empty text).
bool append_filter_text(char* filter, size_t* used, const char* text) {
    size_t n = std::strlen(text) + 1;
    if (*used + n + 1 > kFilterCapacity) return false;
    std::memcpy(filter + *used, text, n);
    *used += n;
    return true;
}

}  // namespace

namespace {

// Opens the browser at the folder it was given (lparam), or its nearest
// existing parent.
int CALLBACK browse_callback(HWND window, UINT message, LPARAM, LPARAM data) {
    if (message != BFFM_INITIALIZED || !data) return 0;
    char folder[kPathCapacity];
    copy_text(folder, sizeof folder, reinterpret_cast<const char*>(data));
    for (;;) {
        DWORD a = GetFileAttributesA(folder);
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) break;
        char* cut = std::strrchr(folder, '\\');
        if (!cut) return 0;
        *cut = 0;
    }
    SendMessageA(window, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(folder));
    return 0;
}

}  // namespace

bool browse_folder(HWND owner, const char* title, const char* start, char* out) {
    IMalloc* allocator = nullptr;
    if (FAILED(SHGetMalloc(&allocator)) || !allocator) return false;
    // The new dialog style hosts an OLE control; initialise OLE for the
    // duration of the browser when nobody has done it yet.
    HRESULT ole = OleInitialize(nullptr);
    char display[MAX_PATH];
    BROWSEINFOA info = {};
    info.hwndOwner = owner;
    info.pszDisplayName = display;
    info.lpszTitle = title;
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    info.lpfn = browse_callback;
    info.lParam = reinterpret_cast<LPARAM>(start);
    LPITEMIDLIST item = SHBrowseForFolderA(&info);
    bool ok = false;
    if (item) {
        char path[MAX_PATH] = "";
        ok = SHGetPathFromIDListA(item, path) && path[0];
        if (ok) copy_text(out, kPathCapacity, path);
        allocator->Free(item);
    }
    allocator->Release();
    if (SUCCEEDED(ole)) OleUninitialize();
    return ok;
}

bool choose_file(HWND owner, const char* title, char* name, const char* pattern) {
    char filter[kFilterCapacity];
    size_t used = 0;
    if (pattern && *pattern) {
        size_t before = used;
        if (!append_filter_text(filter, &used, pattern) || !append_filter_text(filter, &used, pattern))
            used = before;
    }
    append_filter_text(filter, &used, message(kMsgAllFiles));
    append_filter_text(filter, &used, "*");
    filter[used] = 0;

    char folder[kPathCapacity] = "";
    bool no_folder_part = name_part(name) == name;
    if (no_folder_part) GetCurrentDirectoryA(sizeof(folder), folder);

    for (int attempt = 0; attempt < 2; ++attempt) {
        OPENFILENAMEA dialog = {};
        // The short form of the structure is understood by every system.
        dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
        dialog.hwndOwner = owner;
        dialog.hInstance = module_instance();
        dialog.lpstrFilter = filter;
        dialog.lpstrFile = name;
        dialog.nMaxFile = kPathCapacity;
        dialog.lpstrInitialDir = no_folder_part && folder[0] ? folder : nullptr;
        dialog.lpstrTitle = title;
        dialog.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE;
        if (GetOpenFileNameA(&dialog)) return true;
        if (CommDlgExtendedError() != FNERR_INVALIDFILENAME) return false;
        name[0] = 0;
    }
    return false;
}

void enable_path_completion(HWND field) {
    if (!field || !nt_family_5_or_later()) return;
    static ShAutoCompleteFn auto_complete = nullptr;
    if (!auto_complete) {
        HMODULE shell_utilities = GetModuleHandleA("shlwapi.dll");
        if (shell_utilities)
            auto_complete = reinterpret_cast<ShAutoCompleteFn>(
                reinterpret_cast<void*>(GetProcAddress(shell_utilities, "SHAutoComplete")));
        if (!auto_complete) return;
    }
    char class_name[16] = "";
    GetClassNameA(field, class_name, sizeof(class_name));
    HWND edit = lstrcmpiA(class_name, "EDIT") == 0 ? field : FindWindowExA(field, nullptr, "EDIT", nullptr);
    if (edit) auto_complete(edit, kCompleteFileSystemOnly);
}

void format_number(uint32_t value, char* out, int capacity) {
    static char separator[2] = "";
    static bool separator_read = false;
    if (!separator_read) {
        char locale_separator[8] = "";
        GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, locale_separator, sizeof(locale_separator));
        separator[0] = locale_separator[0];
        separator_read = true;
    }
    char digits[16];
    wsprintfA(digits, "%lu", static_cast<unsigned long>(value));
    NUMBERFMTA format = {};
    format.NumDigits = 0;
    format.LeadingZero = 0;
    format.Grouping = 3;
    format.lpDecimalSep = const_cast<char*>(".");
    format.lpThousandSep = separator;
    format.NegativeOrder = 1;
    char grouped[21];
    if (GetNumberFormatA(LOCALE_USER_DEFAULT, 0, digits, &format, grouped, sizeof(grouped)) > 0)
        copy_text(out, capacity, grouped);
    else
        copy_text(out, capacity, digits);
}

}  // namespace mv::win32ui
