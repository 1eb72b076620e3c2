// site_probe: asks the HTML viewer's browser site every question a hosted
// control can ask and prints each answer as a key=value line, so a test
// under Wine can compare them with the answers the site must give. It also
// follows the site's reference count to zero: the control it holds must be
// released and the site's memory given back then.
#include <windows.h>
#include <ole2.h>
#include <oleidl.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ui/win32/browser_site.h"

namespace {

// Whether `block` is a block in use on the C library's heap: the site's own
// memory must be given back when its count reaches zero.
bool heap_block_in_use(void* block) {
    // A null _pentry starts the walk at the first heap entry; each call then moves on to the next.
    // The block is only compared by address and never read, so asking about freed memory is
    // allowed.
    _HEAPINFO entry;
    entry._pentry = nullptr;
    while (_heapwalk(&entry) == _HEAPOK)
        if (entry._pentry == block) return entry._useflag == _USEDENTRY;
    // The walk ended without meeting the address. A freed block that was merged into a neighbour
    // ends here, and counts as not in use.
    return false;
}

// Stands in for the hosted control: counts the releases it gets.
class CountingControl final : public IUnknown {
public:
    // Knows IUnknown only. As COM requires, a refused request sets the out pointer to null, and a
    // granted one adds a reference.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = IsEqualIID(iid, IID_IUnknown) ? this : nullptr;
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++count; }
    // Nothing is deleted at zero: the object lives on main's stack, where its count is read after
    // the site has gone.
    STDMETHODIMP_(ULONG) Release() override { return --count; }
    // Starts with the one reference that main hands to the site.
    ULONG count = 1;
};

// Eight hex digits, so the test can compare result codes as text; S_OK prints as 00000000.
void print_hr(const char* key, HRESULT hr) { std::printf("%s=%08lx\n", key, static_cast<unsigned long>(hr)); }

// Names the interface a pointer belongs to. Each base of the site has its own address within the
// object, and the casts shift the pointer to it, so comparing addresses tells them apart. "other"
// is a pointer that is neither null nor one of these four.
const char* which(mv::win32ui::BrowserSite* site, void* pointer) {
    if (!pointer) return "null";
    if (pointer == static_cast<IOleClientSite*>(site)) return "client";
    if (pointer == static_cast<IOleInPlaceSite*>(site)) return "inplacesite";
    if (pointer == static_cast<IOleInPlaceFrame*>(site)) return "frame";
    if (pointer == static_cast<IDispatch*>(site)) return "dispatch";
    return "other";
}

// Asks for each interface in turn and prints the result code, the pointer's kind and the reference
// count. IOleWindow and IOleInPlaceUIWindow are bases of the site's in-place interfaces, so a
// control may ask for them as well.
void probe_interfaces(mv::win32ui::BrowserSite* site) {
    static const struct {
        const char* name;
        const IID* iid;
    } kInterfaces[] = {
        {"IUnknown", &IID_IUnknown},
        {"IOleClientSite", &IID_IOleClientSite},
        {"IOleInPlaceSite", &IID_IOleInPlaceSite},
        {"IOleInPlaceFrame", &IID_IOleInPlaceFrame},
        {"IDispatch", &IID_IDispatch},
        {"IOleWindow", &IID_IOleWindow},
        {"IOleInPlaceUIWindow", &IID_IOleInPlaceUIWindow},
        {"IOleObject", &IID_IOleObject},
        {"IOleContainer", &IID_IOleContainer},
    };
    for (const auto& entry : kInterfaces) {
        // Starts as a pointer that is not null: a refusal that leaves it untouched prints "other",
        // and one that clears it prints "null".
        void* out = reinterpret_cast<void*>(1);
        HRESULT hr = site->QueryInterface(*entry.iid, &out);
        // AddRef and Release return the new count: the answer's own
        // reference shows as one more than before.
        ULONG count = site->AddRef() - 1;
        site->Release();
        std::printf("qi.%s=%08lx %s count=%lu\n", entry.name, static_cast<unsigned long>(hr), which(site, out),
                    static_cast<unsigned long>(count));
        // Gives the answer's reference back, so the next row starts from the same count. Any COM
        // interface pointer can be used as IUnknown for this.
        if (hr == S_OK) static_cast<IUnknown*>(out)->Release();
    }
    // A null out pointer must be answered with an error code and not written through.
    print_hr("qi.null", site->QueryInterface(IID_IUnknown, nullptr));
}

// Calls the site through its separate interface pointers, as a control would. This also picks one
// path for methods inherited twice, such as ContextSensitiveHelp, which comes from both in-place
// interfaces.
void probe_answers(mv::win32ui::BrowserSite* site) {
    IOleClientSite* client = site;
    IOleInPlaceSite* in_place = site;
    IOleInPlaceFrame* frame = site;
    IDispatch* dispatch = site;
    // The out pointers start as 1, not null, so a cleared pointer can be told from one left alone.
    IMoniker* moniker = reinterpret_cast<IMoniker*>(1);
    IOleContainer* container = reinterpret_cast<IOleContainer*>(1);
    RECT rect = {1, 2, 3, 4};
    BORDERWIDTHS widths = {0, 0, 0, 0};
    OLEMENUGROUPWIDTHS groups = {};
    MSG msg = {};
    SIZE extent = {1, 1};
    UINT count = 0;
    ITypeInfo* type_info = nullptr;
    print_hr("client.SaveObject", client->SaveObject());
    print_hr("client.GetMoniker", client->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_CONTAINER, &moniker));
    print_hr("client.GetContainer", client->GetContainer(&container));
    std::printf("client.GetContainer.out=%s\n", container ? "set" : "null");
    print_hr("client.ShowObject", client->ShowObject());
    print_hr("client.OnShowWindow", client->OnShowWindow(TRUE));
    print_hr("client.RequestNewObjectLayout", client->RequestNewObjectLayout());
    print_hr("window.ContextSensitiveHelp", in_place->ContextSensitiveHelp(TRUE));
    // These calls follow the order of a control's life: it asks, activates, takes the user
    // interface, then gives both up in reverse.
    print_hr("site.CanInPlaceActivate", in_place->CanInPlaceActivate());
    print_hr("site.OnInPlaceActivate", in_place->OnInPlaceActivate());
    print_hr("site.OnUIActivate", in_place->OnUIActivate());
    print_hr("site.Scroll", in_place->Scroll(extent));
    print_hr("site.OnUIDeactivate", in_place->OnUIDeactivate(FALSE));
    print_hr("site.OnInPlaceDeactivate", in_place->OnInPlaceDeactivate());
    print_hr("site.DiscardUndoState", in_place->DiscardUndoState());
    print_hr("site.DeactivateAndUndo", in_place->DeactivateAndUndo());
    print_hr("site.OnPosRectChange", in_place->OnPosRectChange(&rect));
    print_hr("uiwindow.GetBorder", frame->GetBorder(&rect));
    print_hr("uiwindow.RequestBorderSpace", frame->RequestBorderSpace(&widths));
    print_hr("uiwindow.SetBorderSpace", frame->SetBorderSpace(&widths));
    print_hr("uiwindow.SetActiveObject", frame->SetActiveObject(nullptr, nullptr));
    print_hr("frame.InsertMenus", frame->InsertMenus(nullptr, &groups));
    print_hr("frame.SetMenu", frame->SetMenu(nullptr, nullptr, nullptr));
    print_hr("frame.RemoveMenus", frame->RemoveMenus(nullptr));
    print_hr("frame.SetStatusText", frame->SetStatusText(L"status"));
    print_hr("frame.EnableModeless", frame->EnableModeless(TRUE));
    print_hr("frame.TranslateAccelerator", frame->TranslateAccelerator(&msg, 0));
    print_hr("dispatch.GetTypeInfoCount", dispatch->GetTypeInfoCount(&count));
    print_hr("dispatch.GetTypeInfo", dispatch->GetTypeInfo(0, 0, &type_info));
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"anything")};
    // A marker that shows whether the site writes an ID for a name it is asked about: 1234 in the
    // output means it did not.
    DISPID id = 1234;
    print_hr("dispatch.GetIDsOfNames", dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
    std::printf("dispatch.GetIDsOfNames.id=%ld\n", static_cast<long>(id));
    DISPPARAMS parameters = {};
    // The result, exception and argument-error pointers are optional in Invoke, so the site has to
    // cope with null for all three.
    print_hr("dispatch.Invoke", dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &parameters, nullptr, nullptr, nullptr));
}

// Checks what GetWindowContext writes and what it does to the reference count.
void probe_window_context(mv::win32ui::BrowserSite* site, HWND host) {
    // Starts as null, unlike document, because it is released below if set; a call that wrote
    // nothing must not leave a false pointer there.
    IOleInPlaceFrame* frame = nullptr;
    IOleInPlaceUIWindow* document = reinterpret_cast<IOleInPlaceUIWindow*>(1);
    RECT position = {9, 9, 9, 9}, clip = {9, 9, 9, 9};
    OLEINPLACEFRAMEINFO info;
    // Fills the structure with a pattern, so fields the site leaves alone stand out: an unwritten
    // cb prints as 1431655765, which is 0x55555555.
    std::memset(&info, 0x55, sizeof info);
    // AddRef returns the raised count; less one, it is the count before the call. The same pair of
    // calls afterwards gives the difference, +1 when the returned frame carries one new reference.
    ULONG before = site->AddRef() - 1;
    site->Release();
    HRESULT hr = static_cast<IOleInPlaceSite*>(site)->GetWindowContext(&frame, &document, &position, &clip, &info);
    ULONG after = site->AddRef() - 1;
    site->Release();
    print_hr("context", hr);
    std::printf("context.frame=%s count=+%lu\n", which(site, frame), static_cast<unsigned long>(after - before));
    std::printf("context.document=%s\n", document ? "set" : "null");
    std::printf("context.position=%ld,%ld,%ld,%ld\n", position.left, position.top, position.right, position.bottom);
    std::printf("context.clip=%ld,%ld,%ld,%ld\n", clip.left, clip.top, clip.right, clip.bottom);
    std::printf("context.info=cb:%u mdi:%d frame:%s accel:%s entries:%u\n", info.cb, info.fMDIApp,
                info.hwndFrame == host ? "host" : "other", info.haccel ? "set" : "null", info.cAccelEntries);
    // The returned frame's reference belongs to the caller. Without this the site would never
    // reach zero in main.
    if (frame) frame->Release();
}

// Asks for the window through both interfaces that inherit GetWindow. The answer is compared as a
// plain handle value, so this works after the window is destroyed as well.
void probe_get_window(mv::win32ui::BrowserSite* site, HWND host, const char* when) {
    for (int k = 0; k < 2; ++k) {
        HWND out = reinterpret_cast<HWND>(1);
        HRESULT hr = k == 0 ? static_cast<IOleInPlaceSite*>(site)->GetWindow(&out)
                            : static_cast<IOleInPlaceFrame*>(site)->GetWindow(&out);
        std::printf("getwindow.%s.%s=%08lx %s\n", when, k == 0 ? "site" : "frame", static_cast<unsigned long>(hr),
                    out == host ? "host" : out ? "other" : "null");
    }
}

}  // namespace

// Creates the site on a hidden window, runs the probes, then counts references down to zero. The
// probes must come first, since the site is gone after the last Release.
int main() {
    OleInitialize(nullptr);
    // A popup without border or caption has a client area as large as the window, so 240 by 130 is
    // what the positions are measured against.
    HWND host = CreateWindowExA(0, "STATIC", "host", WS_POPUP, 0, 0, 240, 130, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    RECT client;
    GetClientRect(host, &client);
    std::printf("host.client=%ld,%ld\n", client.right, client.bottom);
    auto* site = mv::win32ui::BrowserSite::create(host);
    if (!site || !host) return 2;
    std::printf("created.position=%ld,%ld,%ld,%ld\n", site->position.left, site->position.top, site->position.right,
                site->position.bottom);
    CountingControl control;
    // Handed over without AddRef: the site takes main's one reference, and its Release brings the
    // count to 0.
    site->control = &control;

    probe_interfaces(site);
    probe_answers(site);
    probe_window_context(site, host);
    probe_get_window(site, host, "alive");
    // The site outlives its window here, so the second call shows what it answers once the window
    // has gone.
    DestroyWindow(host);
    probe_get_window(site, host, "destroyed");

    // Up and down through the counts; the last Release frees the site and
    // lets go of the control.
    ULONG up = site->AddRef();
    ULONG down = site->Release();
    // Kept for the check after the last Release, when site may no longer be used.
    void* address = site;
    // Must print 1, or the 0 expected afterwards would prove nothing: it shows that the heap walk
    // can see this block.
    std::printf("site.in_use=%d\n", heap_block_in_use(address) ? 1 : 0);
    ULONG last = site->Release();
    std::printf("count.addref=%lu count.release=%lu count.last=%lu\n", static_cast<unsigned long>(up),
                static_cast<unsigned long>(down), static_cast<unsigned long>(last));
    // 0 means the site released the control exactly once; a second release would wrap the unsigned
    // count round to its largest value.
    std::printf("control.count=%lu\n", static_cast<unsigned long>(control.count));
    std::printf("site.in_use_after=%d\n", heap_block_in_use(address) ? 1 : 0);
    OleUninitialize();
    return 0;
}
