/*
 * Fills the caller's buffer from the password held in the shared context, opening the dialog only
 * while that one is empty.
 */
#include "extract/prompts.h"

#include <cstring>

#include "control/sfx_context.h"
#include "crypt/secure_wipe.h"
#include "ui/sfx_ui.h"

namespace mv {

bool ask_password(const char* shown_name, char* out, int32_t capacity) {
    SfxContext& c = sfx();
    if (c.password[0] == 0) {
        char typed[128] = {};
        if (!the_ui().ask_password(shown_name, typed, sizeof typed)) {
            secure_wipe(typed, sizeof typed);
            if (capacity > 0) out[0] = 0;
            c.state = kStateStopRequested;
            return false;
        }
        // sizeof c.password bytes are taken, so typed must be at least that large; the forced zero
        // ends a password that filled the field.
        std::memcpy(c.password, typed, sizeof c.password);
        c.password[sizeof c.password - 1] = 0;
        secure_wipe(typed, sizeof typed);
    }
    if (capacity <= 0) return false;
    size_t n = std::strlen(c.password);
    if (n > static_cast<size_t>(capacity - 1)) n = capacity - 1;
    std::memcpy(out, c.password, n);
    out[n] = 0;
    return out[0] != 0;
}

}  // namespace mv
