// The Windows backend of SfxUi: the start dialog "STARTDLG" run modally with
// the flow's handlers, its info window (a rich edit put in place of control
// 103, so error lines can be bold dark red), progress bar, destination field
// and Browse button, message boxes, the message pump, and the prompts. The
// start dialog procedure only dispatches: initialisation sets up the controls
// and calls on_init, buttons 1 and 2 call on_install and on_cancel.
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>

#include <cstring>

#include "common/text_format.h"
#include "resources/resource_ids.h"
#include "ui/destination_choice.h"
#include "ui/progress_percent.h"
#include "ui/sfx_ui.h"
#include "ui/text_wrap.h"
#include "ui/win32/html_viewer.h"
#include "ui/win32/prompt_dialogs.h"
#include "ui/win32/win32_support.h"

namespace mv {
namespace {

using namespace win32ui;

constexpr LPARAM kInfoTextLimit = 4194304;
constexpr WPARAM kEndOfText = 100000000;   // past any text: selects the end
constexpr COLORREF kErrorColour = RGB(160, 0, 0);

// Lines of the information window not yet in the control. Every insertion
// makes the control lay out, scroll and repaint (and under Wine ask the
// window server two dozen times), which cost more than the file it
// reported. So normal lines wait here, joined with their CR LF, and go in
// with one insertion: while the start dialog can be seen at most every
// kInfoBatchMilliseconds, while it is hidden (a silent run) when it is shown,
// when this buffer is full, and before anything else the dialog does (an
// error line, a prompt, a message box, a label, the end). The control ends
// up with the same text and the same formatting as line by line.
//
// A hidden dialog (a silent run) is seen by nobody until it is shown, and
// under Wine the rich edit pays for every line it takes in and more for
// every line it gives up again (the cut of the oldest lines walks all the
// lines after them, for each line cut). So while the dialog is hidden its
// lines stay here, and only the newest of them are kept, as many as the
// window would keep: they go in once, when the dialog is shown, or before
// an error line, a prompt or a message box. A silent run that ends unseen
// never fills the control.
constexpr uint32_t kInfoBatchMilliseconds = 100;
constexpr uint32_t kPendingCapacity = 65536;
struct PendingLines {
    uint32_t used;
    int32_t lines;
    uint32_t since;  // tick count when the oldest of them came
    // Older lines than these were dropped while the dialog was hidden: what
    // the control holds is older still, and goes when these go in.
    bool control_behind;
    char text[kPendingCapacity];
};
PendingLines g_pending;
// Rows the information window keeps, and the most lines one batch holds.
// Every row of a rich edit costs about 5 KB under Wine, so a window that
// kept a row per file of a large archive would grow without end. Once it
// holds twice this many rows, the oldest whole lines go and about the last
// kInfoRowsKept rows stay: the lines of the last files can still be seen and
// scrolled back to, and the log copy keeps every line.
constexpr int32_t kInfoRowsKept = 500;
// The message queue is looked at no more often than this: a look is a
// round trip to the window server under Wine, and a file takes less.
constexpr uint32_t kPumpMilliseconds = 10;
// A message box breaks a run without spaces (a deep path) after this many
// bytes, so the box stays narrower than the screen.
constexpr size_t kMessageLineBytes = 72;
bool is_lead_byte(unsigned char c) { return IsDBCSLeadByte(c) != 0; }

class Win32Ui final : public SfxUi {
public:
    int run_start_dialog(StartDialogHandlers& handlers) override {
        load_ui_components();
        handlers_ = &handlers;
        info_used_ = false;
        show_before_install_ = false;
        INT_PTR result = DialogBoxParamA(module_instance(), "STARTDLG", nullptr, start_procedure,
                                         reinterpret_cast<LPARAM>(this));
        dialog_ = info_ = progress_ = nullptr;
        handlers_ = nullptr;
        // The viewers' windows went with the dialogs they covered.
        release_viewer(license_viewer_);
        release_viewer(start_viewer_);
        return static_cast<int>(result);
    }
    void end_start_dialog(int result) override {
        if (!dialog_) return;
        if (IsWindowVisible(dialog_)) insert_pending_lines();  // seen until it goes
        EndDialog(dialog_, result);
    }
    bool start_dialog_exists() const override { return dialog_ != nullptr; }
    void press_install(bool synchronous) override {
        if (!dialog_) return;
        WPARAM command = MAKEWPARAM(IDC_INSTALL, BN_CLICKED);
        LPARAM button = reinterpret_cast<LPARAM>(GetDlgItem(dialog_, IDC_INSTALL));
        if (synchronous) {
            SendMessageA(dialog_, WM_COMMAND, command, button);
        } else {
            // The modal loop would handle the posted press before it first
            // shows the window; the press shows it itself (see below).
            show_before_install_ = true;
            PostMessageA(dialog_, WM_COMMAND, command, button);
        }
    }
    void show_start_dialog() override {
        if (!dialog_) return;
        insert_pending_lines();
        ShowWindow(dialog_, SW_SHOWNORMAL);
        // A window kept hidden by a silent run gets the focus on the info
        // window now, with the caret at the end of its lines.
        SetFocus(GetDlgItem(dialog_, IDC_INFO));
        SendDlgItemMessageA(dialog_, IDC_INFO, EM_SETSEL, kEndOfText, kEndOfText);
    }
    bool hide_start_dialog() override {
        if (!dialog_ || !IsWindowVisible(dialog_)) return false;
        ShowWindow(dialog_, SW_HIDE);
        return true;
    }
    void set_title(const char* text) override {
        insert_pending_lines_if_seen();
        if (dialog_) SetWindowTextA(dialog_, text);
    }
    void set_destination(const char* path) override {
        if (dialog_) SetDlgItemTextA(dialog_, IDC_DESTINATION, path);
    }
    void add_destination_choice(const char* path) override {
        if (dialog_) SendDlgItemMessageA(dialog_, IDC_DESTINATION, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(path));
    }
    void get_destination(char* out, int capacity) override {
        if (capacity <= 0) return;
        out[0] = 0;
        if (dialog_) GetDlgItemTextA(dialog_, IDC_DESTINATION, out, capacity < kPathCapacity ? capacity : kPathCapacity);
    }
    void enable_destination(bool enabled) override { enable_item(IDC_DESTINATION, enabled); }
    void enable_browse(bool enabled) override { enable_item(IDC_BROWSE, enabled); }
    void enable_install(bool enabled) override { enable_item(IDC_INSTALL, enabled); }
    void set_install_label(const char* text) override {
        insert_pending_lines_if_seen();
        if (dialog_) SetDlgItemTextA(dialog_, IDC_INSTALL, text);
    }
    void focus_info_window() override {
        // A hidden dialog (a silent run) gets the focus when it is shown.
        if (!dialog_ || !IsWindowVisible(dialog_)) return;
        insert_pending_lines();
        SetFocus(GetDlgItem(dialog_, IDC_INFO));
        SendDlgItemMessageA(dialog_, IDC_INFO, EM_SETSEL, kEndOfText, kEndOfText);
    }

    void focus_destination() override {
        if (!dialog_ || !IsWindowVisible(dialog_)) return;
        HWND field = GetDlgItem(dialog_, IDC_DESTINATION);
        SetFocus(field);
        SendMessageA(field, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
    }

    void show_start_text(const char* html) override {
        HWND info = dialog_ ? GetDlgItem(dialog_, IDC_INFO) : nullptr;
        if (!info) return;
        show_text(start_viewer_, module_instance(), info, html);
    }
    void write_info_line(const char* text, bool error) override;
    void clear_info_window() override {
        HWND info = dialog_ ? GetDlgItem(dialog_, IDC_INFO) : nullptr;
        g_pending.used = 0;  // lines not yet shown go too
        g_pending.lines = 0;
        g_pending.control_behind = false;
        if (!info) return;
        SendMessageA(info, EM_SETSEL, 0, -1);
        SendMessageA(info, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
    }
    void set_progress(uint32_t position, uint32_t total) override {
        if (progress_) SendMessageA(progress_, PBM_SETPOS, progress_percent(position, total), 0);
    }

    bool run_license_dialog(const char* title, const char* html) override {
        insert_pending_lines();
        bool accepted = win32ui::run_license_dialog(dialog_, title, html, license_viewer_);
        if (!dialog_) release_viewer(license_viewer_);  // shown on its own
        return accepted;
    }
    bool ask_password(const char* shown_name, char* out, int capacity) override {
        insert_pending_lines();
        return run_password_dialog(dialog_, shown_name, out, capacity);
    }
    // A wrong password: the box says so, then the password is asked again.
    bool ask_password_again(const char* shown_name, int32_t, char* out, int capacity) override {
        insert_pending_lines();
        char text[1024];
        format_text(text, sizeof text, message(kMsgWrongPassword), shown_name ? shown_name : "");
        message_box(text, message(kMsgError));
        return run_password_dialog(dialog_, shown_name, out, capacity) && capacity > 0 && out[0];
    }
    bool prompts_in_person() const override { return true; }
    bool shows_finish_state() const override { return true; }
    bool ask_next_volume(char* name_in_out, int capacity) override {
        insert_pending_lines();
        return run_next_volume_dialog(dialog_, name_in_out, capacity);
    }
    ReplaceAnswer ask_replace(char* name_in_out, int capacity, uint32_t size, uint32_t dos_time) override {
        insert_pending_lines();
        return run_replace_dialog(dialog_, name_in_out, capacity, size, dos_time);
    }
    bool ask_rename(char* name_in_out, int capacity) override {
        insert_pending_lines();
        return run_rename_dialog(dialog_, name_in_out, capacity);
    }
    bool write_error_prompt(const char* text) override {
        DWORD last_error = GetLastError();
        insert_pending_lines();
        int answer = MessageBoxA(dialog_, text, message(kMsgError), MB_RETRYCANCEL | MB_ICONWARNING);
        SetLastError(last_error);
        return answer == IDRETRY;
    }
    bool ask_yes_no(const char* text, const char* caption) override {
        insert_pending_lines();
        return MessageBoxA(dialog_, text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
    }
    void message_box(const char* text, const char* caption) override {
        insert_pending_lines();
        char wrapped[2048];
        wrap_long_runs(text, wrapped, sizeof wrapped, kMessageLineBytes, is_lead_byte);
        MessageBoxA(dialog_, wrapped, caption, MB_OK | MB_ICONEXCLAMATION);
    }

    void pump_one_message() override {
        uint32_t now = GetTickCount();
        if (g_pending.used && now - g_pending.since >= kInfoBatchMilliseconds && dialog_ && IsWindowVisible(dialog_))
            insert_pending_lines();
        if (now - pumped_at_ < kPumpMilliseconds) return;
        pumped_at_ = now;
        MSG msg;
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) return;
        if (GetMessageA(&msg, nullptr, 0, 0) <= 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));  // leave WM_QUIT for the outer loop
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    bool wait_for_message() override {
        insert_pending_lines_if_seen();
        MSG msg;
        if (GetMessageA(&msg, nullptr, 0, 0) <= 0) {
            // The quit message goes back for the loop that ends the process.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        return true;
    }

private:
    void enable_item(int id, bool enabled) {
        insert_pending_lines_if_seen();
        if (dialog_) EnableWindow(GetDlgItem(dialog_, id), enabled);
    }

    static INT_PTR CALLBACK start_procedure(HWND window, UINT msg, WPARAM wparam, LPARAM lparam);
    void init_start_dialog(HWND window);
    void replace_info_control();
    void insert_pending_lines();
    void insert_pending_lines_if_seen() {
        if (dialog_ && IsWindowVisible(dialog_)) insert_pending_lines();
    }
    static void drop_oldest_pending_lines();
    void drop_oldest_info_lines();
    void browse_destination();

    HWND dialog_ = nullptr;
    // The controls written to for every file, looked up once: a lookup by
    // id asks the window server for the dialog's children under Wine.
    HWND info_ = nullptr;
    HWND progress_ = nullptr;
    StartDialogHandlers* handlers_ = nullptr;
    bool rich_info_ = false;
    bool info_used_ = false;
    bool show_before_install_ = false;
    uint32_t pumped_at_ = 0;
    HtmlViewer start_viewer_;
    HtmlViewer license_viewer_;
};

void Win32Ui::insert_pending_lines() {
    HWND info = info_;
    if (!g_pending.used || !info) return;
    g_pending.used = 0;
    g_pending.lines = 0;
    if (g_pending.control_behind) {
        g_pending.control_behind = false;
        SendMessageA(info, EM_SETSEL, 0, -1);
        SendMessageA(info, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
    }
    SendMessageA(info, EM_SETSEL, kEndOfText, kEndOfText);
    if (rich_info_) {
        CHARFORMATA format = {};
        format.cbSize = sizeof(format);
        format.dwMask = CFM_BOLD;  // not bold, colour as it is: a normal line
        SendMessageA(info, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    }
    SendMessageA(info, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(g_pending.text));
    drop_oldest_info_lines();
    SendMessageA(info, EM_SETSEL, kEndOfText, kEndOfText);
}

// Keeps the newest kInfoRowsKept of the lines waiting for a hidden dialog,
// and no more than half of the buffer.
void Win32Ui::drop_oldest_pending_lines() {
    uint32_t from = 0;
    int32_t lines = g_pending.lines;
    while (from < g_pending.used && (lines > kInfoRowsKept || g_pending.used - from > kPendingCapacity / 2)) {
        const char* end = static_cast<const char*>(std::memchr(g_pending.text + from, '\n', g_pending.used - from));
        if (!end) break;
        from = static_cast<uint32_t>(end - g_pending.text) + 1;
        --lines;
    }
    if (!from) return;
    std::memmove(g_pending.text, g_pending.text + from, g_pending.used - from + 1);  // with the terminator
    g_pending.used -= from;
    g_pending.lines = lines;
    g_pending.control_behind = true;
}

void Win32Ui::drop_oldest_info_lines() {
    HWND info = info_;
    if (!rich_info_ || !info) return;  // the plain edit keeps its text in one block
    LRESULT rows = SendMessageA(info, EM_GETLINECOUNT, 0, 0);
    if (rows <= 2 * kInfoRowsKept) return;
    LRESULT row_start = SendMessageA(info, EM_LINEINDEX, static_cast<WPARAM>(rows - kInfoRowsKept), 0);
    if (row_start <= 0) return;
    // The row may continue a wrapped line: the cut goes after the first
    // line break from the end of the row before it, so no line is left cut
    // in two.
    FINDTEXTA find = {};
    find.chrg.cpMin = static_cast<LONG>(row_start - 1);
    find.chrg.cpMax = -1;
    find.lpstrText = "\n";
    LRESULT found = SendMessageA(info, EM_FINDTEXT, FR_DOWN, reinterpret_cast<LPARAM>(&find));
    if (found < 0) return;
    SendMessageA(info, EM_SETSEL, 0, found + 1);
    SendMessageA(info, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
    SendMessageA(info, EM_SETSEL, kEndOfText, kEndOfText);
}

void Win32Ui::write_info_line(const char* text, bool error) {
    HWND info = info_;
    if (!info) return;
    if (!info_used_) {  // the first line replaces the start text
        info_used_ = true;
        close_viewer(start_viewer_);
        ShowWindow(info, SW_SHOW);
        clear_info_window();
    }
    if (!text) text = "";
    uint32_t length = static_cast<uint32_t>(std::strlen(text));
    if (!error && length + 3 <= kPendingCapacity / 2) {
        bool seen = IsWindowVisible(dialog_) != 0;
        if (g_pending.used + length + 3 > kPendingCapacity) {
            if (seen) insert_pending_lines();
            else drop_oldest_pending_lines();
        }
        if (!g_pending.used) g_pending.since = GetTickCount();
        char* end = g_pending.text + g_pending.used;
        std::memcpy(end, text, length);
        std::memcpy(end + length, "\r\n", 3);
        g_pending.used += length + 2;
        // A batch of short names would otherwise put thousands of rows in
        // at once, past what the window keeps.
        if (++g_pending.lines >= (seen ? kInfoRowsKept : 2 * kInfoRowsKept)) {
            if (seen) insert_pending_lines();
            else drop_oldest_pending_lines();
            return;
        }
        if (seen && GetTickCount() - g_pending.since >= kInfoBatchMilliseconds) insert_pending_lines();
        return;
    }
    insert_pending_lines();  // an error line keeps its place after them
    CHARFORMATA format = {};
    format.cbSize = sizeof(format);
    SendMessageA(info, EM_SETSEL, kEndOfText, kEndOfText);
    if (rich_info_) {
        format.dwMask = error ? (CFM_BOLD | CFM_COLOR) : CFM_BOLD;
        format.dwEffects = error ? CFE_BOLD : 0;
        format.crTextColor = kErrorColour;
        SendMessageA(info, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    }
    SendMessageA(info, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
    SendMessageA(info, EM_SETSEL, kEndOfText, kEndOfText);
    if (rich_info_ && error) {
        format.dwMask = CFM_BOLD | CFM_COLOR;
        format.dwEffects = CFE_AUTOCOLOR;
        SendMessageA(info, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    }
    SendMessageA(info, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
    drop_oldest_info_lines();
}

// Puts a rich edit in place of control 103 with the same rectangle, id, tab
// position and font. Without the rich edit class the plain edit stays.
void Win32Ui::replace_info_control() {
    rich_info_ = false;
    HWND old_control = GetDlgItem(dialog_, IDC_INFO);
    if (!old_control) return;
    RECT box;
    GetWindowRect(old_control, &box);
    MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&box), 2);
    SetWindowLongPtrA(old_control, GWLP_ID, 0);
    HWND rich = CreateWindowExA(0, "RichEdit", "",
                                WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_READONLY |
                                    ES_AUTOVSCROLL | ES_MULTILINE,
                                box.left, box.top, box.right - box.left + 1, box.bottom - box.top + 1, dialog_,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_INFO)), module_instance(), nullptr);
    if (!rich) {
        SetWindowLongPtrA(old_control, GWLP_ID, IDC_INFO);
        return;
    }
    SetWindowPos(rich, old_control, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    DestroyWindow(old_control);
    SendMessageA(rich, WM_SETFONT, SendMessageA(dialog_, WM_GETFONT, 0, 0), FALSE);
    SendMessageA(rich, EM_EXLIMITTEXT, 0, kInfoTextLimit);
    rich_info_ = true;
}

void Win32Ui::init_start_dialog(HWND window) {
    dialog_ = window;
    set_window_icons(window);
    if (HBITMAP bitmap = module_bitmap())
        SendDlgItemMessageA(window, IDC_BITMAP, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    replace_info_control();
    info_ = GetDlgItem(window, IDC_INFO);
    progress_ = GetDlgItem(window, IDC_PROGRESS);
    SendMessageA(progress_, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    char folder[kPathCapacity] = "";
    GetCurrentDirectoryA(sizeof(folder), folder);
    SetDlgItemTextA(window, IDC_DESTINATION, folder);
    enable_path_completion(GetDlgItem(window, IDC_DESTINATION));
}

// Browse opens at the destination in the field; a parent picked for a
// product folder still to be made keeps that folder (ui/destination_choice.h).
void Win32Ui::browse_destination() {
    char current[kPathCapacity] = "";
    GetDlgItemTextA(dialog_, IDC_DESTINATION, current, sizeof current);
    char picked[kPathCapacity];
    if (!browse_folder(dialog_, message(kMsgSelectFolder), current, picked)) return;
    char folder[kPathCapacity];
    browsed_destination(current, GetFileAttributesA(current) != INVALID_FILE_ATTRIBUTES, picked, folder,
                        sizeof folder);
    SetDlgItemTextA(dialog_, IDC_DESTINATION, folder);
}

INT_PTR CALLBACK Win32Ui::start_procedure(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
    call_dialog_hook(window, msg, "STARTDLG");
    switch (msg) {
    case WM_INITDIALOG: {
        auto* ui = reinterpret_cast<Win32Ui*>(lparam);
        SetWindowLongPtrA(window, DWLP_USER, lparam);
        ui->init_start_dialog(window);
        if (ui->handlers_) ui->handlers_->on_init();
        if (ui->info_used_ && IsWindow(window)) {
            // Lines were written during the initialisation (a silent
            // Install): the focus goes to the info window with its caret at
            // the end; returning TRUE would let the dialog manager focus the
            // first tab stop and select all of its text.
            HWND info = GetDlgItem(window, IDC_INFO);
            SetFocus(info);
            SendMessageA(info, EM_SETSEL, kEndOfText, kEndOfText);
            return FALSE;
        }
        return TRUE;
    }
    case WM_COMMAND: {
        auto* ui = reinterpret_cast<Win32Ui*>(GetWindowLongPtrA(window, DWLP_USER));
        if (ui && LOWORD(wparam) == IDC_INFO && HIWORD(wparam) == EN_SETFOCUS) {
            // Tabbing into the text makes the dialog manager select all of
            // it; the selection is undone once that is done (posted): the
            // caret at the start of a start text, after the last line.
            WPARAM at = ui->info_used_ ? kEndOfText : 0;
            PostMessageA(reinterpret_cast<HWND>(lparam), EM_SETSEL, at, static_cast<LPARAM>(at));
            return FALSE;
        }
        if (!ui || HIWORD(wparam) != BN_CLICKED) return FALSE;
        switch (LOWORD(wparam)) {
        case IDC_INSTALL:
            if (ui->show_before_install_) {
                ui->show_before_install_ = false;
                ui->insert_pending_lines();
                ShowWindow(window, SW_SHOWNORMAL);
                UpdateWindow(window);
            }
            if (ui->handlers_) ui->handlers_->on_install();
            return TRUE;
        case IDC_CANCEL:
            if (ui->handlers_) ui->handlers_->on_cancel();
            return TRUE;
        case IDC_BROWSE:
            ui->browse_destination();
            return TRUE;
        }
        return FALSE;
    }
    }
    return FALSE;
}

}  // namespace

SfxUi& the_ui() {
    static Win32Ui ui;
    return ui;
}

}  // namespace mv
