// The HTML viewer. show_text creates the child window; its WM_CREATE builds
// the browser control inside it (client site, in-place activation) and
// writes the document: "<html>", a UTF-8 head where the system reads UTF-8,
// the text (a plain text made HTML first), loaded from a memory stream into
// the document that the control has after navigating to "about:blank". The
// control is asked for its document for at most 10 seconds while window
// messages keep flowing; any failure on the way leaves `loaded` false and
// show_text falls back to the placeholder control. Where the HTML document
// class cannot be had (no engine) the control is not even created, and
// after one failure the run's later texts fall back at once.
#include "ui/win32/html_viewer.h"

#include <new>

#include <cstring>

#include "ui/html_text.h"
#include "ui/win32/win32_support.h"

namespace mv::win32ui {
namespace {

constexpr UINT kViewerClassStyle = CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS;
constexpr DWORD kDocumentWaitMs = 10000;
// Longest wait for a message between two requests for the document.
constexpr DWORD kDocumentPollMs = 10;
constexpr unsigned char kUtf8Mark[3] = {0xEF, 0xBB, 0xBF};
// The class of the HTML document the control shows: without an HTML engine
// it cannot be had, and the control would never give a document.
constexpr CLSID kHtmlDocumentClass = {0x25336920, 0x03F9, 0x11CF, {0x8F, 0xD0, 0x00, 0xAA, 0x00, 0x68, 0x6F, 0x13}};

// Set once the control has failed to give a document (no engine, or the
// wait ran out): every later text of the run goes straight to the plain
// text, so the user waits at most once.
bool g_engine_missing = false;

bool html_engine_present() {
    IClassFactory* factory = nullptr;
    if (FAILED(CoGetClassObject(kHtmlDocumentClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory))) ||
        !factory)
        return false;
    factory->Release();
    return true;
}

struct SystemVersion {
    DWORD platform_id = 0;
    DWORD major = 0;
    DWORD build = 0;
};

SystemVersion system_version() {
    OSVERSIONINFOA info;
    std::memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    SystemVersion version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (GetVersionExA(&info)) {
#pragma GCC diagnostic pop
        version.platform_id = info.dwPlatformId;
        version.major = info.dwMajorVersion;
        version.build = info.dwBuildNumber;
    }
    return version;
}

template <typename T>
T* query(IUnknown* object, REFIID iid) {
    void* result = nullptr;
    if (!object || FAILED(object->QueryInterface(iid, &result))) return nullptr;
    return static_cast<T*>(result);
}

// Re-encodes the ANSI document in `buffer` as UTF-8 behind a byte-order
// mark. False when a conversion fails or the result does not fit; the
// buffer is then unchanged.
bool recode_as_utf8(char* buffer, size_t capacity) {
    int units = MultiByteToWideChar(CP_ACP, 0, buffer, -1, nullptr, 0);
    if (units <= 0) return false;
    wchar_t* wide = new (std::nothrow) wchar_t[static_cast<size_t>(units)];
    if (!wide) return false;
    bool ok = MultiByteToWideChar(CP_ACP, 0, buffer, -1, wide, units) == units;
    int bytes = ok ? WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr) : 0;
    ok = bytes > 0 && static_cast<size_t>(bytes) + sizeof kUtf8Mark <= capacity;
    if (ok)
        ok = WideCharToMultiByte(CP_UTF8, 0, wide, -1, buffer + sizeof kUtf8Mark, bytes, nullptr, nullptr) == bytes;
    if (ok) std::memcpy(buffer, kUtf8Mark, sizeof kUtf8Mark);
    delete[] wide;
    return ok;
}

// Hands `stream` to the control's document once the control has one.
bool load_document(IWebBrowser2* browser, IStream* stream) {
    DWORD start = GetTickCount();
    IDispatch* document = nullptr;
    for (;;) {
        if (SUCCEEDED(browser->get_Document(&document)) && document) break;
        document = nullptr;
        if (GetTickCount() - start > kDocumentWaitMs) return false;
        // Keep the windows alive while the control works; wait for a
        // message a little instead of spinning.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, kDocumentPollMs, QS_ALLINPUT);
        MSG message;
        if (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE) && GetMessageA(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    auto* persist = query<IPersistStreamInit>(document, IID_IPersistStreamInit);
    document->Release();
    if (!persist) return false;
    bool loaded = SUCCEEDED(persist->InitNew()) && SUCCEEDED(persist->Load(stream));
    persist->Release();
    return loaded;
}

void write_document(HtmlViewer& viewer, const char* text) {
    if (!viewer.browser) return;
    BSTR blank = SysAllocString(L"about:blank");
    if (!blank) return;
    VARIANT empty[4];
    std::memset(empty, 0, sizeof empty);  // VT_EMPTY: no flags, target, post data or headers
    viewer.browser->Navigate(blank, &empty[0], &empty[1], &empty[2], &empty[3]);
    SysFreeString(blank);

    size_t capacity = html_buffer_size(std::strlen(text));
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, capacity);
    if (!memory) return;
    auto* buffer = static_cast<char*>(GlobalLock(memory));
    if (!buffer) {
        GlobalFree(memory);
        return;
    }
    SystemVersion version = system_version();
    bool utf8 = document_in_utf8(version.platform_id, version.build);
    build_document(text, utf8, buffer, capacity);
    // Left in the ANSI code page, the head must not claim UTF-8.
    if (utf8 && !recode_as_utf8(buffer, capacity)) spoil_utf8_declaration(buffer);
    GlobalUnlock(memory);

    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream)) || !stream) {
        GlobalFree(memory);
        return;
    }
    viewer.loaded = load_document(viewer.browser, stream);
    if (!viewer.loaded) g_engine_missing = true;
    stream->Release();
}

void create_browser(HtmlViewer& viewer, HWND window) {
    // NT 4.0 and older cannot host the control; 9x (0) and NT 5+ go on.
    SystemVersion version = system_version();
    if (version.platform_id == VER_PLATFORM_WIN32_NT && version.major >= 1 && version.major <= 4) return;
    if (g_engine_missing) return;
    if (!html_engine_present()) {
        g_engine_missing = true;
        return;
    }
    BrowserSite* site = BrowserSite::create(window);
    if (!site) return;
    viewer.site = site;

    CLSID explorer;
    if (SUCCEEDED(CLSIDFromString(const_cast<LPOLESTR>(L"Shell.Explorer"), &explorer))) {
        void* control = nullptr;
        if (SUCCEEDED(CoCreateInstance(explorer, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                       &control)))
            site->control = static_cast<IUnknown*>(control);
    }
    if (!site->control) return;
    auto* object = query<IOleObject>(site->control, IID_IOleObject);
    if (!object) return;
    object->SetClientSite(site);
    if (auto* persist = query<IPersistStreamInit>(site->control, IID_IPersistStreamInit)) {
        persist->InitNew();
        persist->Release();
    }
    for (LONG verb : {OLEIVERB_INPLACEACTIVATE, OLEIVERB_SHOW, OLEIVERB_UIACTIVATE})
        object->DoVerb(verb, nullptr, site, 0, window, &site->position);
    object->Release();

    viewer.browser = query<IWebBrowser2>(site->control, IID_IWebBrowser2);
    if (viewer.browser) viewer.browser->put_Offline(1);
    write_document(viewer, viewer.text);
}

// Closes and lets go of the control and the site when the window goes.
void destroy_browser(HtmlViewer& viewer) {
    if (viewer.browser) viewer.browser->Release();
    viewer.browser = nullptr;
    BrowserSite* site = viewer.site;
    viewer.site = nullptr;
    viewer.loaded = false;
    if (!site) return;
    if (IUnknown* control = site->control) {
        if (auto* object = query<IOleObject>(control, IID_IOleObject)) {
            object->Close(OLECLOSE_NOSAVE);
            object->SetClientSite(nullptr);
            object->Release();
        }
        if (auto* in_place = query<IOleInPlaceObject>(control, IID_IOleInPlaceObject)) {
            in_place->UIDeactivate();
            in_place->InPlaceDeactivate();
            in_place->Release();
        }
        site->control = nullptr;
        control->Release();
    }
    site->Release();
}

LRESULT CALLBACK viewer_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* viewer = reinterpret_cast<HtmlViewer*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    switch (message) {
    case WM_NCCREATE:
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams));
        break;
    case WM_CREATE:
        if (viewer) create_browser(*viewer, window);
        break;
    case WM_SIZE:
        if (viewer && viewer->site) {
            SetRect(&viewer->site->position, 0, 0, LOWORD(lparam), HIWORD(lparam));
            if (auto* in_place = query<IOleInPlaceObject>(viewer->site->control, IID_IOleInPlaceObject)) {
                in_place->SetObjectRects(&viewer->site->position, &viewer->site->position);
                in_place->Release();
            }
        }
        break;
    case WM_DESTROY:
        if (viewer) {
            destroy_browser(*viewer);
            if (viewer->viewer_window == window) viewer->viewer_window = nullptr;
        }
        break;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

void register_viewer_class(HINSTANCE instance) {
    WNDCLASSA window_class;
    std::memset(&window_class, 0, sizeof window_class);
    window_class.style = kViewerClassStyle;
    window_class.lpfnWndProc = viewer_procedure;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // the arrow
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    window_class.lpszClassName = kHtmlViewerClass;
    RegisterClassA(&window_class);  // registered again on every show; a repeat fails harmlessly
}

// A character of a reference in the ANSI code page; 0 when the code page
// lacks it (the text then gets an ASCII form).
size_t write_ansi(uint32_t code, char* out) {
    wchar_t wide[2];
    int units = 1;
    if (code >= 0x10000) {
        code -= 0x10000;
        wide[0] = static_cast<wchar_t>(0xD800 + (code >> 10));
        wide[1] = static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
        units = 2;
    } else {
        wide[0] = static_cast<wchar_t>(code);
    }
    BOOL replaced = FALSE;
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, units, out, 8, nullptr, &replaced);
    return n > 0 && !replaced ? static_cast<size_t>(n) : 0;
}

// The placeholder shows the text as plain text.
void show_plain(HWND placeholder, const char* text) {
    size_t length = std::strlen(text);
    size_t capacity = html_buffer_size(length);
    char* buffer = new (std::nothrow) char[capacity];
    char* plain = new (std::nothrow) char[capacity];
    if (buffer && plain) {
        std::memcpy(buffer, text, length + 1);
        if (!looks_like_html(buffer)) text_to_html(buffer, capacity);
        html_to_text(buffer, plain, write_ansi);
        SetWindowTextA(placeholder, plain);
    }
    delete[] plain;
    delete[] buffer;
}

}  // namespace

void show_text(HtmlViewer& viewer, HINSTANCE instance, HWND placeholder, const char* text) {
    if (!placeholder) return;
    if (!text) text = "";
    if (!viewer.ole_ready) {
        OleInitialize(nullptr);
        load_ui_components();
        viewer.ole_ready = true;
    }
    viewer.loaded = false;
    ShowWindow(placeholder, SW_HIDE);
    register_viewer_class(instance);
    viewer.instance = instance;
    viewer.text = text;

    HWND parent = GetParent(placeholder);
    RECT box;
    GetWindowRect(placeholder, &box);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&box), 2);
    close_viewer(viewer);
    viewer.viewer_window = CreateWindowExA(0, kHtmlViewerClass, nullptr, WS_CHILD, box.left + 1, box.top,
                                           box.right - box.left - 2, box.bottom - box.top, parent, nullptr, instance,
                                           &viewer);
    if (viewer.viewer_window) {
        ShowWindow(viewer.viewer_window, SW_SHOW);
        UpdateWindow(viewer.viewer_window);
    }
    viewer.text = nullptr;
    if (viewer.loaded) return;

    close_viewer(viewer);
    ShowWindow(placeholder, SW_SHOW);
    show_plain(placeholder, text);
}

void close_viewer(HtmlViewer& viewer) {
    if (viewer.viewer_window) DestroyWindow(viewer.viewer_window);
    viewer.viewer_window = nullptr;
}

void release_viewer(HtmlViewer& viewer) {
    if (viewer.ole_ready) OleUninitialize();
    viewer.ole_ready = false;
}

}  // namespace mv::win32ui
