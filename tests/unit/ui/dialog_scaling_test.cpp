// Scaling arithmetic of translated dialogs.
#include <gtest/gtest.h>

#include "ui/dialog_scaling.h"

namespace mv {
namespace {

TEST(DialogScaling, ParsesValues) {
    struct {
        const char* value;
        int w, h;
        bool on;
    } cases[] = {
        {"120*100", 120, 100, true}, {"100*100", 100, 100, false}, {"150", 100, 100, false},
        {"*90", 0, 90, true},        {"80x*7z", 80, 7, true},      {"", 100, 100, false},
    };
    for (const auto& c : cases) {
        DialogScale s = parse_dialog_scale(c.value);
        EXPECT_EQ(s.width, c.w) << c.value;
        EXPECT_EQ(s.height, c.h) << c.value;
        EXPECT_EQ(s.on(), c.on) << c.value;
    }
}

TEST(DialogScaling, WidensAndMovesChildren) {
    // A dialog at (100,100) with a 3-pixel frame and 22-pixel caption.
    Rect window{100, 100, 405, 327};  // 306 x 228 outer
    Rect client{0, 0, 300, 200};
    DialogFrame f = dialog_frame(window, client);
    EXPECT_EQ(f.dx, 6);
    EXPECT_EQ(f.dy, 28);
    DialogScale s = parse_dialog_scale("120*100");
    int32_t w, h;
    scaled_dialog_size(client, f, s, &w, &h);
    EXPECT_EQ(w, 366);
    EXPECT_EQ(h, 228);
    DialogFrame child_frame = f;
    child_frame.dy -= 3;  // the system's dialog-frame height
    Rect child{150, 160, 249, 179};  // 100 x 20
    Rect r = scaled_child(child, window, child_frame, s);
    EXPECT_EQ(r.left, (50 - 3) * 120 / 100);
    EXPECT_EQ(r.top, (60 - 25) * 100 / 100);
    EXPECT_EQ(r.right - r.left, 120);
    EXPECT_EQ(r.bottom - r.top, 20);
    // Truncation toward zero for children left of the frame offset.
    Rect edge{100, 100, 109, 109};
    Rect e = scaled_child(edge, window, child_frame, parse_dialog_scale("150*150"));
    EXPECT_EQ(e.left, -3 * 150 / 100);  // -4, not -5
}

}  // namespace
}  // namespace mv
