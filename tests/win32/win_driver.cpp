// win_driver: drives the windows of another program for tests under Wine.
// Arguments are a sequence of commands, each a verb followed by key=value
// options, run in order against the "current" window that the last wait
// found:
//   wait title=T [class=C] [timeout=MS] [hidden=1]   wait for a top-level window
//   gone [timeout=MS]                                 wait until it is destroyed
//   click (id=N | text=T) [timeout=MS]                BM_CLICK on an enabled button
//   settext (id=N | text=T) value=V                   WM_SETTEXT
//   gettext (id=N | text=T)                           prints the text
//   waittext (id=N | text=T) value=V [timeout=MS]     until the control's text is V
//   getpos id=N                                       prints a progress bar position
//   state (id=N | text=T)                             prints "enabled=0|1 visible=0|1"
//   getsel (id=N | text=T)                            prints an edit control's selection "start,end"
//   items (id=N | text=T)                             prints a combo box's list, one item a line
//   list                                              prints "id<TAB>class<TAB>text" per child
//   close                                             WM_CLOSE to the window
//   focus                                             prints "focus=<id>" of the control with the
//                                                     keyboard focus in the window's thread
//   nextctl                                           moves the focus as Tab does (WM_NEXTDLGCTL)
//   layout                                            per direct child: id, class, style, visible,
//                                                     rectangle in the window's client area, the
//                                                     size its text needs in the dialogs' font,
//                                                     rectangle on the screen, text
// Waiting polls FindWindow every 20 ms until the timeout, so tests wait for
// windows rather than sleeping. Exit status: 0 all commands done, 1 a window
// or control was not found in time, 2 bad arguments.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr DWORD kPollMs = 20;
constexpr int kTextCapacity = 8192;

struct Options {
    const char* title = nullptr;
    const char* class_name = nullptr;
    const char* text = nullptr;
    const char* value = nullptr;
    int id = -1;
    bool has_id = false;
    bool hidden = false;
    DWORD timeout = 20000;
};

bool is_verb(const char* word) {
    static const char* const kVerbs[] = {"wait", "gone", "click", "settext", "gettext", "waittext", "getpos", "state", "list", "close", "layout", "getsel", "items", "focus", "nextctl"};
    for (const char* verb : kVerbs)
        if (std::strcmp(word, verb) == 0) return true;
    return false;
}

bool parse_option(const char* arg, Options* options) {
    const char* equals = std::strchr(arg, '=');
    if (!equals) return false;
    size_t key_length = static_cast<size_t>(equals - arg);
    const char* value = equals + 1;
    auto key_is = [&](const char* key) { return std::strlen(key) == key_length && std::strncmp(arg, key, key_length) == 0; };
    if (key_is("title")) options->title = value;
    else if (key_is("class")) options->class_name = value;
    else if (key_is("text")) options->text = value;
    else if (key_is("value")) options->value = value;
    else if (key_is("id")) { options->id = std::atoi(value); options->has_id = true; }
    else if (key_is("hidden")) options->hidden = std::atoi(value) != 0;
    else if (key_is("timeout")) options->timeout = static_cast<DWORD>(std::strtoul(value, nullptr, 10));
    else return false;
    return true;
}

struct ChildSearch {
    const char* text;
    HWND found;
};

BOOL CALLBACK match_child_text(HWND child, LPARAM param) {
    auto* search = reinterpret_cast<ChildSearch*>(param);
    char text[kTextCapacity];
    GetWindowTextA(child, text, sizeof(text));
    if (std::strcmp(text, search->text) == 0) {
        search->found = child;
        return FALSE;
    }
    return TRUE;
}

HWND find_child(HWND window, const Options& options) {
    if (!window) return nullptr;
    if (options.has_id) return GetDlgItem(window, options.id);
    if (!options.text) return nullptr;
    ChildSearch search = {options.text, nullptr};
    EnumChildWindows(window, match_child_text, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Polls until the control exists (a dialog may still be filling itself).
HWND wait_child(HWND window, const Options& options) {
    DWORD start = GetTickCount();
    for (;;) {
        if (HWND child = find_child(window, options)) return child;
        if (!IsWindow(window) || GetTickCount() - start >= options.timeout) return nullptr;
        Sleep(kPollMs);
    }
}

HWND wait_window(const Options& options) {
    DWORD start = GetTickCount();
    for (;;) {
        HWND window = FindWindowA(options.class_name, options.title);
        if (window && (options.hidden || IsWindowVisible(window))) return window;
        if (GetTickCount() - start >= options.timeout) return nullptr;
        Sleep(kPollMs);
    }
}

BOOL CALLBACK list_child(HWND child, LPARAM) {
    char class_name[256], text[kTextCapacity];
    GetClassNameA(child, class_name, sizeof(class_name));
    GetWindowTextA(child, text, sizeof(text));
    for (char* p = text; *p; ++p)
        if (*p == '\r' || *p == '\n' || *p == '\t') *p = ' ';
    std::printf("%d\t%s\t%s\n", GetDlgCtrlID(child), class_name, text);
    return TRUE;
}

// The size `text` needs in the dialogs' font (MS Sans Serif 8), on one line
// or, for a control taller than two lines, wrapped at the control's width.
SIZE text_need(const char* text, int width, int height) {
    HDC dc = GetDC(nullptr);
    static HFONT font = CreateFontA(-MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                                    FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA metrics;
    GetTextMetricsA(dc, &metrics);
    RECT box = {0, 0, width, 0};
    UINT format = height >= 2 * metrics.tmHeight ? DT_WORDBREAK : DT_SINGLELINE;
    DrawTextA(dc, text, -1, &box, format | DT_CALCRECT);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return SIZE{box.right - box.left, box.bottom - box.top};
}

void print_layout(HWND window) {
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char class_name[256], text[kTextCapacity];
        GetClassNameA(child, class_name, sizeof(class_name));
        GetWindowTextA(child, text, sizeof(text));
        RECT screen, box;
        GetWindowRect(child, &screen);
        box = screen;
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&box), 2);
        SIZE need = text_need(text, box.right - box.left, box.bottom - box.top);
        for (char* p = text; *p; ++p)
            if (*p == '\r' || *p == '\n' || *p == '\t') *p = ' ';
        std::printf("%d\t%s\t%08lx\t%d\t%ld,%ld,%ld,%ld\t%ld,%ld\t%ld,%ld,%ld,%ld\t%s\n", GetDlgCtrlID(child),
                    class_name, static_cast<unsigned long>(GetWindowLongA(child, GWL_STYLE)),
                    IsWindowVisible(child) ? 1 : 0, box.left, box.top, box.right, box.bottom, need.cx, need.cy,
                    screen.left, screen.top, screen.right, screen.bottom, text);
    }
}

int fail(const char* what, const Options& options) {
    std::fprintf(stderr, "win_driver: %s not found (title=%s id=%d text=%s)\n", what,
                 options.title ? options.title : "", options.id, options.text ? options.text : "");
    return 1;
}

int run_command(const char* verb, const Options& options, HWND* current) {
    if (std::strcmp(verb, "wait") == 0) {
        if (!options.title && !options.class_name) return 2;
        *current = wait_window(options);
        if (!*current) return fail("window", options);
        DWORD process = 0;
        GetWindowThreadProcessId(*current, &process);
        std::printf("window %p pid=%lu\n", static_cast<void*>(*current), static_cast<unsigned long>(process));
        return 0;
    }
    if (!*current) return fail("current window", options);
    if (std::strcmp(verb, "gone") == 0) {
        DWORD start = GetTickCount();
        while (IsWindow(*current)) {
            if (GetTickCount() - start >= options.timeout) return fail("end of window", options);
            Sleep(kPollMs);
        }
        *current = nullptr;
        return 0;
    }
    if (std::strcmp(verb, "list") == 0) {
        EnumChildWindows(*current, list_child, 0);
        return 0;
    }
    if (std::strcmp(verb, "layout") == 0) {
        print_layout(*current);
        return 0;
    }
    if (std::strcmp(verb, "close") == 0) {
        PostMessageA(*current, WM_CLOSE, 0, 0);
        return 0;
    }
    if (std::strcmp(verb, "focus") == 0) {
        GUITHREADINFO info = {};
        info.cbSize = sizeof info;
        DWORD thread = GetWindowThreadProcessId(*current, nullptr);
        if (!GetGUIThreadInfo(thread, &info) || !info.hwndFocus) return fail("focus", options);
        // An edit inside a combo box reports the combo box's id.
        HWND focused = info.hwndFocus;
        if (GetParent(focused) != *current && GetParent(focused)) focused = GetParent(focused);
        std::printf("focus=%d\n", GetDlgCtrlID(focused));
        return 0;
    }
    if (std::strcmp(verb, "nextctl") == 0) {
        PostMessageA(*current, WM_NEXTDLGCTL, 0, 0);
        return 0;
    }
    HWND child = wait_child(*current, options);
    if (!child) return fail("control", options);
    if (std::strcmp(verb, "click") == 0) {
        // A disabled button cannot be clicked by a user either.
        DWORD start = GetTickCount();
        while (!IsWindowEnabled(child)) {
            if (GetTickCount() - start >= options.timeout) return fail("enabled control", options);
            Sleep(kPollMs);
        }
        // Posted: the click may start a modal loop in the target (a prompt),
        // which must not hold up the driver.
        PostMessageA(child, BM_CLICK, 0, 0);
        return 0;
    }
    if (std::strcmp(verb, "settext") == 0) {
        if (!options.value) return 2;
        SendMessageA(child, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(options.value));
        return 0;
    }
    if (std::strcmp(verb, "gettext") == 0) {
        static char text[kTextCapacity];
        SendMessageA(child, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text));
        std::printf("%s\n", text);
        return 0;
    }
    if (std::strcmp(verb, "waittext") == 0) {
        // A control's text is read through the target's message loop, so
        // once it shows the value, the handler that set it has returned.
        if (!options.value) return 2;
        static char text[kTextCapacity];
        DWORD start = GetTickCount();
        for (;;) {
            SendMessageA(child, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text));
            if (std::strcmp(text, options.value) == 0) return 0;
            if (GetTickCount() - start >= options.timeout) return fail("control text", options);
            Sleep(kPollMs);
        }
    }
    if (std::strcmp(verb, "getpos") == 0) {
        std::printf("%ld\n", static_cast<long>(SendMessageA(child, PBM_GETPOS, 0, 0)));
        return 0;
    }
    if (std::strcmp(verb, "items") == 0) {
        LRESULT count = SendMessageA(child, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            // Asked in the wide form: that is what crosses processes intact.
            static wchar_t item[kTextCapacity];
            static char narrow[kTextCapacity];
            if (SendMessageW(child, CB_GETLBTEXTLEN, i, 0) >= kTextCapacity) return 2;
            SendMessageW(child, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
            WideCharToMultiByte(CP_ACP, 0, item, -1, narrow, sizeof(narrow), nullptr, nullptr);
            std::printf("%s\n", narrow);
        }
        return 0;
    }
    if (std::strcmp(verb, "getsel") == 0) {
        DWORD selection = static_cast<DWORD>(SendMessageA(child, EM_GETSEL, 0, 0));
        std::printf("%u,%u\n", LOWORD(selection), HIWORD(selection));
        return 0;
    }
    if (std::strcmp(verb, "state") == 0) {
        std::printf("enabled=%d visible=%d\n", IsWindowEnabled(child) ? 1 : 0, IsWindowVisible(child) ? 1 : 0);
        return 0;
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    HWND current = nullptr;
    int i = 1;
    if (argc < 2) {
        std::fprintf(stderr, "usage: win_driver VERB [key=value...] [VERB ...]\n");
        return 2;
    }
    while (i < argc) {
        const char* verb = argv[i++];
        if (!is_verb(verb)) {
            std::fprintf(stderr, "win_driver: unknown command %s\n", verb);
            return 2;
        }
        Options options;
        while (i < argc && !is_verb(argv[i])) {
            if (!parse_option(argv[i], &options)) {
                std::fprintf(stderr, "win_driver: bad option %s\n", argv[i]);
                return 2;
            }
            ++i;
        }
        int status = run_command(verb, options, &current);
        std::fflush(stdout);
        if (status != 0) return status;
    }
    return 0;
}
