// The arithmetic of dialog scaling by a translation table's "w*h" value:
// pure functions, so the Windows dialog hook and the tests share them.
#pragma once
#include <cstdint>

namespace mv {

struct DialogScale {
    int32_t width = 100;   // percent
    int32_t height = 100;  // percent
    bool on() const { return width != 100 || height != 100; }
};

// "120*100" -> 120 %, 100 %; a value without '*' means no scaling; each
// number is read from its leading digits (none: 0 %).
DialogScale parse_dialog_scale(const char* value);

struct Rect {
    int32_t left, top, right, bottom;
};

// Frame sizes of a dialog: window rectangle (screen) minus client size.
struct DialogFrame {
    int32_t dx, dy;
};
DialogFrame dialog_frame(const Rect& window, const Rect& client);

// New outer size of the dialog.
void scaled_dialog_size(const Rect& client, const DialogFrame& frame, const DialogScale& s, int32_t* width,
                        int32_t* height);

// New position and size of a child, from its screen rectangle, the dialog's
// window rectangle, the frame sizes (dy already reduced by the system's
// dialog-frame height) and the scale. Signed 32-bit, truncating divisions.
Rect scaled_child(const Rect& child, const Rect& window, const DialogFrame& frame, const DialogScale& s);

}  // namespace mv
