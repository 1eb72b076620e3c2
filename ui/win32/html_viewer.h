// The HTML viewer: a child window laid over a text control (the start
// window's info window, the license window's text) that hosts the system's
// web browser control and shows a start or license text as an HTML document.
// When the control cannot be had or gives no document within 10 seconds,
// the text control itself shows the text, reduced to plain text. Internal to
// ui/win32.
#pragma once
#include <windows.h>
#include <exdisp.h>

#include "ui/win32/browser_site.h"

namespace mv::win32ui {

// The window class of the viewer's child window.
inline constexpr char kHtmlViewerClass[] = "UlvHtmlClassName";

struct HtmlViewer {
    HINSTANCE instance = nullptr;
    HWND viewer_window = nullptr;
    BrowserSite* site = nullptr;
    IWebBrowser2* browser = nullptr;
    const char* text = nullptr;   // the text being shown (not owned)
    bool ole_ready = false;       // OleInitialize was called by this viewer
    bool loaded = false;          // a document is on display
};

// Shows `text` over `placeholder` (hidden while the viewer covers it); falls
// back to the placeholder with the plain text.
void show_text(HtmlViewer& viewer, HINSTANCE instance, HWND placeholder, const char* text);

// Destroys the viewer window, when there is one.
void close_viewer(HtmlViewer& viewer);

// Ends the viewer's use of OLE (once the window it covered has closed).
void release_viewer(HtmlViewer& viewer);

}  // namespace mv::win32ui
