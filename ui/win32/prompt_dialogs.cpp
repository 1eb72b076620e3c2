// The prompt dialogs (password, next volume, replace, rename) and the license
// dialog. A procedure calls the dialog hook, fills the controls on
// initialisation and ends with the result of the button pressed; the three
// one-line prompts share one procedure, told apart by a row each. The
// caller's buffers travel in the dialog's user data.
#include "ui/win32/prompt_dialogs.h"

#include <shellapi.h>

#include <cstring>

#include "resources/resource_ids.h"
#include "ui/win32/win32_support.h"

namespace mv::win32ui {
namespace {

// Both capacities count the terminating 0. They cap the read on OK, so a caller with a larger
// buffer still gets at most 127 password characters or 79 name characters.
constexpr int kPasswordCapacity = 128;    // 127 characters + 0
constexpr int kRenameCapacity = 80;       // 79 characters + 0

// One request type serves the password, next-volume and rename prompts. It lives on the stack of
// the run_ function, which is enough because the dialog is modal and ends before that function
// returns. The procedures write to `out` on OK and at no other time.
struct TextRequest {
    const char* shown;  // text shown on initialisation
    char* out;
    int capacity;
};

// Returns null until WM_INITDIALOG has stored the pointer, and messages such as WM_SETFONT arrive
// before that. The cast is unchecked, so T must be the type that the matching run_ function passed
// in.
template <typename T>
T* request_of(HWND window) {
    return reinterpret_cast<T*>(GetWindowLongPtrA(window, DWLP_USER));
}

void remember_request(HWND window, LPARAM request) { SetWindowLongPtrA(window, DWLP_USER, request); }

int min_capacity(int a, int b) { return a < b ? a : b; }

// The high word holds the notification code, so edit notifications such as EN_CHANGE are filtered
// out. Enter and Esc also pass, because the dialog manager sends IDOK and IDCANCEL with a high
// word of 0, which equals BN_CLICKED.
bool is_click(WPARAM wparam) { return HIWORD(wparam) == BN_CLICKED; }

// A prompt that asks for one line of text: the password, the next volume's
// name, a new name. Each is one row of what differs; one procedure runs them.
struct TextPrompt {
    const char* dialog;     // resource name, the dialog hook's context
    int shown_control;      // shows the request's text
    int typed_control;      // the answer is typed here
    int capacity;           // of the answer, with its terminator
    bool limit_typing;      // no more than capacity - 1 characters can be typed
    bool edit_shown;        // the typed control starts as the shown text, focused and selected
    int browse_control;     // a button that picks a file into the typed control (0: none)
    uint32_t browse_title;  // the file dialog's title (a message id)
};

constexpr TextPrompt kPasswordPrompt = {"GETPASSWORD1", IDC_PASSWORD_NAME, IDC_PASSWORD, kPasswordCapacity, true,
                                        false, 0, 0};
// The name shown is the name typed: the user corrects it or browses.
constexpr TextPrompt kNextVolumePrompt = {"ASKNEXTVOL", IDC_VOLUME_NAME, IDC_VOLUME_NAME, kPathCapacity, true, false,
                                          IDC_VOLUME_BROWSE, kMsgNextVolume};
// The current name stays there to read; the new name is what the user types.
constexpr TextPrompt kRenamePrompt = {"RENAMEDLG", IDC_RENAME_OLD, IDC_RENAME_NEW, kRenameCapacity, false, true, 0, 0};

INT_PTR text_prompt_procedure(const TextPrompt& prompt, HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
    call_dialog_hook(window, msg, prompt.dialog);
    if (msg == WM_INITDIALOG) {
        set_window_icons(window);
        remember_request(window, lparam);
        auto* request = reinterpret_cast<TextRequest*>(lparam);
        SetDlgItemTextA(window, prompt.shown_control, request->shown);
        if (prompt.limit_typing)
            SendDlgItemMessageA(window, prompt.typed_control, EM_LIMITTEXT, prompt.capacity - 1, 0);
        if (!prompt.edit_shown) return TRUE;
        SetDlgItemTextA(window, prompt.typed_control, request->shown);
        HWND typed = GetDlgItem(window, prompt.typed_control);
        SetFocus(typed);
        SendMessageA(typed, EM_SETSEL, 0, -1);
        return FALSE;  // the focus is set
    }
    if (msg == WM_COMMAND && is_click(wparam)) {
        auto* request = request_of<TextRequest>(window);
        const int id = LOWORD(wparam);
        if (prompt.browse_control && id == prompt.browse_control) {
            char name[kPathCapacity];
            GetDlgItemTextA(window, prompt.typed_control, name, sizeof(name));
            char pattern[kPathCapacity];
            copy_text(pattern, sizeof(pattern), name_part(name));
            if (choose_file(window, message(prompt.browse_title), name, pattern))
                SetDlgItemTextA(window, prompt.typed_control, name);
            return TRUE;
        }
        if (id == IDOK) {
            GetDlgItemTextA(window, prompt.typed_control, request->out, min_capacity(request->capacity, prompt.capacity));
            EndDialog(window, 1);
            return TRUE;
        }
        if (id == IDCANCEL) {
            EndDialog(window, 0);
            return TRUE;
        }
    }
    return FALSE;
}

INT_PTR CALLBACK password_procedure(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
    return text_prompt_procedure(kPasswordPrompt, window, msg, wparam, lparam);
}

INT_PTR CALLBACK next_volume_procedure(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
    return text_prompt_procedure(kNextVolumePrompt, window, msg, wparam, lparam);
}

INT_PTR CALLBACK rename_procedure(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
    return text_prompt_procedure(kRenamePrompt, window, msg, wparam, lparam);
}

// ---- Replace prompt --------------------------------------------------------

struct ReplaceRequest {
    const char* name;
    uint32_t size;
    // DOS format, with the date in the high word and the time in the low word.
    uint32_t dos_time;
    // Owned by the request once the shell has supplied it. Both icon controls show this one
    // handle, so it is destroyed once, when an answer is given.
    HICON icon = nullptr;
};

// "modified on <short date> <time without seconds>".
void show_date_line(HWND window, int id, const SYSTEMTIME& time) {
    char date[64] = "", clock[64] = "";
    // The formatting calls do no time zone conversion, so `time` must already be local. A failed
    // call leaves its part of the line empty.
    GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, date, sizeof(date));
    GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, sizeof(clock));
    char line[512];
    wsprintfA(line, "%s %s %s", message(kMsgModifiedOn), date, clock);
    SetDlgItemTextA(window, id, line);
}

void show_size_line(HWND window, int id, uint32_t size) {
    char number[24];
    format_number(size, number, sizeof(number));
    char line[512];
    wsprintfA(line, "%s %s", number, message(kMsgBytes));
    SetDlgItemTextA(window, id, line);
}

// Fills the name and icon first, then the details of the existing file and of the archived one.
// When the name is not found on disk it returns early, leaving the date and size lines and the
// archived icon as the template has them.
void init_replace_dialog(HWND window, ReplaceRequest* request) {
    char name[kPathCapacity];
    copy_text(name, sizeof(name), request->name);
    // Works on a copy, so the caller's name keeps its slashes: "docs/a.txt" is shown and looked up
    // as "docs\a.txt". CharNextA steps over whole characters in double-byte code pages.
    for (char* p = name; *p; p = CharNextA(p))
        if (*p == '/') *p = '\\';
    SetDlgItemTextA(window, IDC_REPLACE_NAME, name);

    SHFILEINFOA shell_info = {};
    if (SHGetFileInfoA(name, 0, &shell_info, sizeof(shell_info), SHGFI_ICON) && shell_info.hIcon) {
        request->icon = shell_info.hIcon;
        SendDlgItemMessageA(window, IDC_EXISTING_ICON, STM_SETICON, reinterpret_cast<WPARAM>(request->icon), 0);
    }

    WIN32_FIND_DATAA found;
    // One search call gives attributes, time and size without opening the file, so a file locked
    // by another program can still be described.
    HANDLE search = FindFirstFileA(name, &found);
    if (search == INVALID_HANDLE_VALUE) return;
    FindClose(search);
    bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;

    FILETIME local;
    SYSTEMTIME time;
    // The file system's time is UTC and has to be converted to local time before it is shown.
    if (FileTimeToLocalFileTime(&found.ftLastWriteTime, &local) && FileTimeToSystemTime(&local, &time))
        show_date_line(window, IDC_EXISTING_DATE, time);
    if (!folder) show_size_line(window, IDC_EXISTING_SIZE, found.nFileSizeLow);
    if (request->icon)
        SendDlgItemMessageA(window, IDC_ARCHIVED_ICON, STM_SETICON, reinterpret_cast<WPARAM>(request->icon), 0);

    FILETIME archived;
    // DOS times are local by convention, so the conversion used for the existing file is left out
    // here; it would shift the time by the zone offset. For example, 0x58216000 splits into date
    // word 0x5821 and time word 0x6000, which is 12:00.
    if (DosDateTimeToFileTime(HIWORD(request->dos_time), LOWORD(request->dos_time), &archived) &&
        FileTimeToSystemTime(&archived, &time))
        show_date_line(window, IDC_ARCHIVED_DATE, time);
    // The size is left out only when a folder exists and the entry has size 0. An empty entry
    // facing an existing file still shows its 0.
    if (!(folder && request->size == 0)) show_size_line(window, IDC_ARCHIVED_SIZE, request->size);
}

INT_PTR CALLBACK replace_procedure(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
    call_dialog_hook(window, msg, "REPLACEFILEDLG");
    if (msg == WM_INITDIALOG) {
        set_window_icons(window);
        remember_request(window, lparam);
        init_replace_dialog(window, reinterpret_cast<ReplaceRequest*>(lparam));
        return TRUE;
    }
    if (msg == WM_COMMAND && is_click(wparam)) {
        int id = LOWORD(wparam);
        if (id == IDCANCEL) id = IDC_REPLACE_CANCEL;  // close box and Esc
        // Relies on the answer buttons' ids lying between these two, so a new answer needs an id
        // inside the range and a case in run_replace_dialog.
        if (id >= IDC_REPLACE_YES && id <= IDC_REPLACE_CANCEL) {
            auto* request = request_of<ReplaceRequest>(window);
            // The controls let go of the icon before it is destroyed, so neither can paint with a
            // dead handle.
            SendDlgItemMessageA(window, IDC_EXISTING_ICON, STM_SETICON, 0, 0);
            SendDlgItemMessageA(window, IDC_ARCHIVED_ICON, STM_SETICON, 0, 0);
            if (request->icon) DestroyIcon(request->icon);
            request->icon = nullptr;
            EndDialog(window, id);
            return TRUE;
        }
    }
    return FALSE;
}

// ---- License dialog ---------------------------------------------------------

struct LicenseRequest {
    const char* title;
    const char* html;
    // Belongs to the caller because it outlives the dialog: its use of OLE is released only after
    // the window it covered has closed.
    HtmlViewer* viewer;
};

INT_PTR CALLBACK license_procedure(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
    call_dialog_hook(window, msg, "LICENSEDLG");
    if (msg == WM_INITDIALOG) {
        set_window_icons(window);
        remember_request(window, lparam);
        auto* request = reinterpret_cast<LicenseRequest*>(lparam);
        if (HBITMAP bitmap = module_bitmap())
            SendDlgItemMessageA(window, IDC_LICENSE_BITMAP, STM_SETIMAGE, IMAGE_BITMAP,
                                reinterpret_cast<LPARAM>(bitmap));
        if (request->title && *request->title) SetWindowTextA(window, request->title);
        show_text(*request->viewer, module_instance(), GetDlgItem(window, IDC_LICENSE_TEXT), request->html);
        return TRUE;
    }
    if (msg == WM_ACTIVATE && LOWORD(wparam) != WA_INACTIVE) {
        // On activation the dialog manager gives the plain text the focus
        // and selects all of it, which paints the whole license highlighted;
        // the selection is undone once that is done (posted), leaving the
        // caret at the start.
        // (The control's own style: the dialog may not count as visible yet.)
        HWND text = GetDlgItem(window, IDC_LICENSE_TEXT);
        // While the viewer covers the text control the control is hidden and its visible bit is
        // clear, so there is no selection to undo.
        if (GetWindowLongA(text, GWL_STYLE) & WS_VISIBLE) PostMessageA(text, EM_SETSEL, 0, 0);
        // FALSE lets the dialog manager carry on with its own activation handling.
        return FALSE;
    }
    if (msg == WM_COMMAND && is_click(wparam)) {
        if (LOWORD(wparam) == IDOK) {
            EndDialog(window, 1);
            return TRUE;
        }
        if (LOWORD(wparam) == IDCANCEL) {
            EndDialog(window, 0);
            return TRUE;
        }
    }
    return FALSE;
}

INT_PTR run_dialog(const char* name, HWND owner, DLGPROC procedure, void* request) {
    // Must come before the dialog is created, because a template whose control class is not
    // registered fails to open. Repeated calls return at once.
    load_ui_components();
    return DialogBoxParamA(module_instance(), name, owner, procedure, reinterpret_cast<LPARAM>(request));
}

}  // namespace

// Anything but OK, including a dialog that could not be created (-1), empties `out`, so no earlier
// content can pass for a password.
bool run_password_dialog(HWND owner, const char* shown_name, char* out, int capacity) {
    if (capacity <= 0) return false;
    TextRequest request = {shown_name ? shown_name : "", out, capacity};
    if (run_dialog("GETPASSWORD1", owner, password_procedure, &request) == 1) return true;
    out[0] = 0;
    return false;
}

bool run_next_volume_dialog(HWND owner, char* name_in_out, int capacity) {
    if (capacity <= 0) return false;
    char shown[kPathCapacity];
    // A separate copy keeps the shown name apart from the buffer that OK overwrites. Names beyond
    // 1023 bytes are cut in the display copy only.
    copy_text(shown, sizeof(shown), name_in_out);
    TextRequest request = {shown, name_in_out, capacity};
    return run_dialog("ASKNEXTVOL", owner, next_volume_procedure, &request) == 1;
}

bool run_rename_dialog(HWND owner, char* name_in_out, int capacity) {
    if (capacity <= 0) return false;
    char shown[kPathCapacity];
    copy_text(shown, sizeof(shown), name_in_out);
    TextRequest request = {shown, name_in_out, capacity};
    return run_dialog("RENAMEDLG", owner, rename_procedure, &request) == 1;
}

ReplaceAnswer run_replace_dialog(HWND owner, char* name_in_out, int capacity, uint32_t size, uint32_t dos_time) {
    for (;;) {
        // Built anew for each pass, since the previous answer destroyed its icon. The file's
        // details are read again too.
        ReplaceRequest request = {name_in_out, size, dos_time};
        switch (run_dialog("REPLACEFILEDLG", owner, replace_procedure, &request)) {
        case IDC_REPLACE_YES: return ReplaceAnswer::Replace;
        case IDC_REPLACE_YES_ALL: return ReplaceAnswer::ReplaceAll;
        case IDC_REPLACE_NO: return ReplaceAnswer::Skip;
        case IDC_REPLACE_NO_ALL: return ReplaceAnswer::SkipAll;
        case IDC_REPLACE_CANCEL: return ReplaceAnswer::Cancel;
        case IDC_REPLACE_RENAME:
            // On OK the new name is already in name_in_out when Rename is returned. A cancelled
            // rename leaves the buffer unchanged for the next question.
            if (run_rename_dialog(owner, name_in_out, capacity)) return ReplaceAnswer::Rename;
            continue;  // rename cancelled: ask again
        default:
            // The dialog could not be shown: keep the existing file.
            return ReplaceAnswer::Skip;
        }
    }
}

bool run_license_dialog(HWND owner, const char* title, const char* html, HtmlViewer& viewer) {
    if (!html || !*html) return true;  // no license text: nothing to accept
    LicenseRequest request = {title, html, &viewer};
    // A dialog that cannot be shown gives -1, which counts as not accepted.
    return run_dialog("LICENSEDLG", owner, license_procedure, &request) == 1;
}

}  // namespace mv::win32ui
