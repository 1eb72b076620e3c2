/*
 * Reads a percent pair from a text and applies it to a dialog and its children. The frame around
 * the client area is not scaled with it. scaled_dialog_size adds the frame back in full, and
 * scaled_child takes it off first to get positions inside the client area.
 */
#include "ui/dialog_scaling.h"

namespace mv {
namespace {

int32_t leading_number(const char* p) {
    int32_t v = 0;
    while (*p >= '0' && *p <= '9') {
        // Digits past the limit are skipped, so the value ends at 999,999 at most and cannot
        // overflow.
        if (v < 100000) v = v * 10 + (*p - '0');
        ++p;
    }
    return v;
}

}  // namespace

DialogScale parse_dialog_scale(const char* value) {
    DialogScale s;
    const char* star = nullptr;
    for (const char* p = value; p && *p; ++p)
        if (*p == '*') {
            star = p;
            break;
        }
    if (!star) return s;
    s.width = leading_number(value);
    s.height = leading_number(star + 1);
    return s;
}

DialogFrame dialog_frame(const Rect& window, const Rect& client) {
    DialogFrame f;
    f.dx = (window.right - window.left + 1) - client.right;
    f.dy = (window.bottom - window.top + 1) - client.bottom;
    return f;
}

void scaled_dialog_size(const Rect& client, const DialogFrame& frame, const DialogScale& s, int32_t* width,
                        int32_t* height) {
    *width = client.right * s.width / 100 + frame.dx;
    *height = client.bottom * s.height / 100 + frame.dy;
}

Rect scaled_child(const Rect& child, const Rect& window, const DialogFrame& frame, const DialogScale& s) {
    Rect r;
    int32_t half_dx = frame.dx / 2;
    r.left = ((child.left - window.left) - half_dx) * s.width / 100;
    r.top = ((child.top - window.top) - frame.dy) * s.height / 100;
    int32_t w = (child.right - child.left + 1) * s.width / 100;
    int32_t h = (child.bottom - child.top + 1) * s.height / 100;
    // right is left + w here, so the new width is right - left, without the + 1 used for the
    // input.
    r.right = r.left + w;
    r.bottom = r.top + h;
    return r;
}

}  // namespace mv
