// The dialog hook of translated modules: on the set-font message (sent while
// a dialog is created) it mirrors the dialog for right-to-left reading; on
// the initialisation message it translates the title and every child text
// with the dialog's resource name as context, and scales the dialog and its
// children by the table's "w*h" entry.
#include <windows.h>

#include "platform/message_text.h"
#include "ui/dialog_hook_seam.h"
#include "ui/dialog_scaling.h"

namespace mv {
namespace {

Rect rect_of(const RECT& r) { return Rect{r.left, r.top, r.right, r.bottom}; }

void translate_window_text(HWND window, const char* dialog_name) {
    char text[1024];
    GetWindowTextA(window, text, sizeof text);
    if (!text[0]) return;
    char out[1024];
    translate_text(text, out, sizeof out, dialog_name, TextKind::WindowText);
    SetWindowTextA(window, out);
}

// A dialog grown by its scale keeps the centre the system gave it at its
// first size, within the screen's work area.
void recentre(HWND dialog, const Rect& before) {
    RECT now;
    GetWindowRect(dialog, &now);
    int32_t width = now.right - now.left, height = now.bottom - now.top;
    int32_t left = before.left + ((before.right - before.left) - width) / 2;
    int32_t top = before.top + ((before.bottom - before.top) - height) / 2;
    RECT area;
    if (SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0)) {
        if (left + width > area.right) left = area.right - width;
        if (top + height > area.bottom) top = area.bottom - height;
        if (left < area.left) left = area.left;
        if (top < area.top) top = area.top;
    }
    SetWindowPos(dialog, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void translate_dialog(HWND dialog, const char* dialog_name) {
    char value[256];
    translate_text("", value, sizeof value, dialog_name, TextKind::WindowText);
    DialogScale scale = parse_dialog_scale(value);

    RECT wr, cr;
    GetWindowRect(dialog, &wr);
    GetClientRect(dialog, &cr);
    Rect window = rect_of(wr);
    DialogFrame frame = dialog_frame(window, rect_of(cr));
    if (scale.on()) {
        int32_t width, height;
        scaled_dialog_size(rect_of(cr), frame, scale, &width, &height);
        SetWindowPos(dialog, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
    }
    translate_window_text(dialog, dialog_name);

    frame.dy -= GetSystemMetrics(SM_CYDLGFRAME);
    HWND first = GetWindow(dialog, GW_CHILD);
    HWND child = first;
    for (int count = 0; child && count < 512; ++count) {
        translate_window_text(child, dialog_name);
        if (scale.on()) {
            RECT r;
            GetWindowRect(child, &r);
            Rect placed = scaled_child(rect_of(r), window, frame, scale);
            SetWindowPos(child, nullptr, placed.left, placed.top, placed.right - placed.left,
                         placed.bottom - placed.top, SWP_NOZORDER);
        }
        child = GetWindow(child, GW_HWNDNEXT);
        if (child == first) break;
    }
    if (scale.on()) recentre(dialog, window);
}

void translating_hook(void* window, uint32_t message, const char* dialog_name) {
    HWND dialog = static_cast<HWND>(window);
    if (message == WM_SETFONT) {
        if (texts_right_to_left())
            SetWindowLongA(dialog, GWL_EXSTYLE, GetWindowLongA(dialog, GWL_EXSTYLE) | 0x00400000L);
    } else if (message == WM_INITDIALOG) {
        translate_dialog(dialog, dialog_name);
    }
}

}  // namespace

void install_translating_dialog_hook() { g_dialog_hook = translating_hook; }

}  // namespace mv
