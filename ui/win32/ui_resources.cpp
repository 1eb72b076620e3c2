// What every dialog of the Windows backend relies on: the module instance
// with its icon and bitmap, the rich edit libraries ("riched32.dll" gives the
// "RichEdit" class of the info window, "riched20.dll" is kept loaded beside
// it), the common controls (progress bar), and the dialog hook call. The
// libraries are loaded from the system folder only and stay loaded until the
// process ends; InitCommonControls(Ex) are looked up in COMCTL32.DLL at run
// time, so the module has no static import of it.
#include <windows.h>
#include <commctrl.h>

#include "platform/dll_safety.h"
#include "ui/dialog_hook_seam.h"
#include "ui/win32/win32_support.h"
#include "resources/resource_ids.h"

namespace mv::win32ui {
namespace {

using InitCommonControlsFn = void(WINAPI*)();
using InitCommonControlsExFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);

// Every class of the common controls.
constexpr DWORD kAllCommonControlClasses = 0x7FF;

struct UiComponents {
    void* rich_edit_1 = nullptr;
    void* rich_edit_2 = nullptr;
    void* common_controls = nullptr;
    bool loaded = false;

    ~UiComponents() {
        free_system_library(rich_edit_2);
        free_system_library(rich_edit_1);
        free_system_library(common_controls);
    }
};

UiComponents g_components;

template <typename Fn>
Fn library_function(void* library, const char* name) {
    if (!library) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name)));
}

}  // namespace

HINSTANCE module_instance() { return GetModuleHandleA(nullptr); }

void call_dialog_hook(HWND window, UINT message, const char* dialog_name) {
    if (g_dialog_hook) g_dialog_hook(window, message, dialog_name);
}

void load_ui_components() {
    if (g_components.loaded) return;
    g_components.loaded = true;
    harden_dll_search();
    g_components.rich_edit_1 = load_system_library("riched32.dll");
    g_components.rich_edit_2 = load_system_library("riched20.dll");
    g_components.common_controls = load_system_library("COMCTL32.DLL");
    if (auto init = library_function<InitCommonControlsFn>(g_components.common_controls, "InitCommonControls"))
        init();
    if (auto init_ex =
            library_function<InitCommonControlsExFn>(g_components.common_controls, "InitCommonControlsEx")) {
        INITCOMMONCONTROLSEX classes = {sizeof(classes), kAllCommonControlClasses};
        init_ex(&classes);
    }
}

HICON module_icon() {
    static HICON icon = LoadIconA(module_instance(), MAKEINTRESOURCEA(IDI_MODULE));
    return icon;
}

void set_window_icons(HWND window) {
    static HICON small_icon = static_cast<HICON>(LoadImageA(module_instance(), MAKEINTRESOURCEA(IDI_MODULE), IMAGE_ICON,
                                                            GetSystemMetrics(SM_CXSMICON),
                                                            GetSystemMetrics(SM_CYSMICON), 0));
    if (HICON icon = module_icon()) SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    if (small_icon) SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon));
}

HBITMAP module_bitmap() {
    static HBITMAP bitmap = LoadBitmapA(module_instance(), MAKEINTRESOURCEA(IDB_MODULE));
    return bitmap;
}

}  // namespace mv::win32ui
