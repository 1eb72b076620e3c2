// Long unbroken runs in a message (a deep path) made to wrap: a message box
// breaks lines only at spaces, so a 300-character name would make the box
// wider than the screen.
#pragma once
#include <cstddef>

namespace mv {

// Copies `text` to `out` (capacity bytes, always terminated), ending a line
// inside every run without a space or line break that grows past `width`
// bytes: after the last '\' or '/' within the width, or at the width where
// the run has none. Lead bytes of a double-byte character are kept with
// their trail byte when is_lead says so (null: single-byte text).
void wrap_long_runs(const char* text, char* out, size_t capacity, size_t width,
                    bool (*is_lead)(unsigned char) = nullptr);

}  // namespace mv
