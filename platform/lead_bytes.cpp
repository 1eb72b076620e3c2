// Fills the lead-byte table from the OS seam (see lead_bytes.h).
#include "platform/lead_bytes.h"

#include "platform/os_text.h"

namespace mv {
namespace {
LeadByteTable g_table;  // process-wide, written once
}  // namespace

void build_lead_byte_table() {
    g_table.multi_byte = os::ansi_is_multi_byte();
    for (uint32_t b = 0; b < 256; ++b) {
        // Byte 0 keeps length 1 and is no trail byte, so a terminator never counts as part of a
        // longer character. Other lengths are forced into 1..4, so a walker moves on by at least
        // one byte.
        uint32_t len = g_table.multi_byte && b != 0 ? os::ansi_char_length(static_cast<uint8_t>(b)) : 1;
        g_table.length[b] = static_cast<uint8_t>(len < 1 ? 1 : len > 4 ? 4 : len);
        g_table.trail[b] = g_table.multi_byte && b != 0 && os::ansi_is_trail_byte(static_cast<uint8_t>(b));
    }
    g_table.built = true;
}

const LeadByteTable& lead_byte_table() {
    // Without this check a caller ahead of start-up would read unfilled arrays.
    if (!g_table.built) build_lead_byte_table();
    return g_table;
}

void set_lead_byte_table(const LeadByteTable& table) {
    g_table = table;
    // Set whatever the given table says, so the next lookup does not rebuild over it.
    g_table.built = true;
}

}  // namespace mv
