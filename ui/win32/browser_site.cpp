/*
 * Lets an embedded OLE control activate and draw inside an ordinary window, here for the HTML
 * viewer. The viewer creates the site, passes it to the control with SetClientSite and starts
 * activation with DoVerb; the control then calls back for the window, the frame and its rectangle.
 * One object plays all these roles, so a reference taken through one interface keeps the whole
 * site alive. At teardown the viewer detaches and releases the control before it drops its own
 * reference.
 */
#include "ui/win32/browser_site.h"

#include <new>

namespace mv::win32ui {

// The object must live on the heap, because the last Release deletes it.
BrowserSite* BrowserSite::create(HWND host) { return new (std::nothrow) BrowserSite(host); }

STDMETHODIMP BrowserSite::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    // IUnknown is reachable through several bases, so one is picked; COM needs the same pointer
    // for each IUnknown query to compare identities.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite)) *out = static_cast<IOleClientSite*>(this);
    else if (IsEqualIID(iid, IID_IOleInPlaceSite)) *out = static_cast<IOleInPlaceSite*>(this);
    else if (IsEqualIID(iid, IID_IOleInPlaceFrame)) *out = static_cast<IOleInPlaceFrame*>(this);
    else if (IsEqualIID(iid, IID_IDispatch)) *out = static_cast<IDispatch*>(this);
    else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // This reference belongs to the caller, who must release it.
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) BrowserSite::AddRef() { return static_cast<ULONG>(++ref_count_); }

STDMETHODIMP_(ULONG) BrowserSite::Release() {
    // The count is copied because ref_count_ no longer exists after delete this.
    LONG count = --ref_count_;
    if (count == 0) {
        // destroy_browser normally clears this pointer first; a control still held here is
        // released with the site.
        if (control) control->Release();
        control = nullptr;
        delete this;
    }
    return static_cast<ULONG>(count);
}

// ---- IOleClientSite: no saving, no monikers, no container ---------------------

STDMETHODIMP BrowserSite::SaveObject() { return E_NOTIMPL; }

STDMETHODIMP BrowserSite::GetMoniker(DWORD, DWORD, IMoniker** out) {
    // Cleared so that a caller ignoring the error finds no stray pointer.
    if (out) *out = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP BrowserSite::GetContainer(IOleContainer** out) {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP BrowserSite::ShowObject() { return S_OK; }
STDMETHODIMP BrowserSite::OnShowWindow(BOOL) { return S_OK; }
STDMETHODIMP BrowserSite::RequestNewObjectLayout() { return E_NOTIMPL; }

// ---- IOleWindow -----------------------------------------------------------------

STDMETHODIMP BrowserSite::GetWindow(HWND* out) {
    if (!out) return E_POINTER;
    if (!IsWindow(host_window)) {
        *out = nullptr;
        // S_FALSE passes a SUCCEEDED test, so a caller checking only that must find the null
        // handle.
        return S_FALSE;
    }
    *out = host_window;
    return S_OK;
}

STDMETHODIMP BrowserSite::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

// ---- IOleInPlaceSite: the control may activate in place, in the host window ------

STDMETHODIMP BrowserSite::CanInPlaceActivate() { return S_OK; }
STDMETHODIMP BrowserSite::OnInPlaceActivate() { return S_OK; }
STDMETHODIMP BrowserSite::OnUIActivate() { return S_OK; }

STDMETHODIMP BrowserSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                           LPRECT position_out, LPRECT clip, LPOLEINPLACEFRAMEINFO info) {
    // Checked before anything is written, so a refused call takes no reference.
    if (!frame || !document || !position_out || !clip || !info) return E_POINTER;
    *frame = static_cast<IOleInPlaceFrame*>(this);
    // The returned frame is this same object, so a count of 1 becomes 2 until the control releases
    // it.
    AddRef();
    *document = nullptr;
    // Stays an empty rectangle if GetClientRect fails.
    RECT client = {0, 0, 0, 0};
    GetClientRect(host_window, &client);
    // In client coordinates: a 400 by 300 client area gives 0, 0, 400, 300, and an equal clip
    // leaves it all visible.
    SetRect(position_out, 0, 0, client.right - client.left, client.bottom - client.top);
    *clip = *position_out;
    info->cb = sizeof(OLEINPLACEFRAMEINFO);
    info->fMDIApp = FALSE;
    info->hwndFrame = host_window;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
}

STDMETHODIMP BrowserSite::Scroll(SIZE) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::OnUIDeactivate(BOOL) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::OnInPlaceDeactivate() { return S_OK; }
STDMETHODIMP BrowserSite::DiscardUndoState() { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::DeactivateAndUndo() { return E_NOTIMPL; }
// Accepted without moving anything; the viewer sets the rectangle itself on WM_SIZE.
STDMETHODIMP BrowserSite::OnPosRectChange(LPCRECT) { return S_OK; }

// ---- IOleInPlaceUIWindow and IOleInPlaceFrame: no borders, menus or tool bars -----

STDMETHODIMP BrowserSite::GetBorder(LPRECT) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::RequestBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::SetBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::SetMenu(HMENU, HOLEMENU, HWND) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::RemoveMenus(HMENU) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::SetStatusText(LPCOLESTR) { return S_OK; }
STDMETHODIMP BrowserSite::EnableModeless(BOOL) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::TranslateAccelerator(LPMSG, WORD) { return S_OK; }

// ---- IDispatch: no properties or methods for the control to call -------------------

STDMETHODIMP BrowserSite::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }

STDMETHODIMP BrowserSite::GetTypeInfo(UINT, LCID, ITypeInfo** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP BrowserSite::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) {
    if (ids && count > 0) ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

// Controls ask for ambient properties here; the refusal leaves them with their own defaults.
STDMETHODIMP BrowserSite::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return DISP_E_MEMBERNOTFOUND;
}

}  // namespace mv::win32ui
