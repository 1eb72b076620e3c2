// The lead-byte table: for every byte value of the ANSI code page, how many
// bytes the character it starts takes, and whether it may continue a
// character. Narrow walkers read this table instead of asking the system per
// byte. It is process-wide, filled once before the first name is handled
// (explicitly at start-up, or on first use), and read-only afterwards.
//
// On Windows a double-byte lead byte starts a 2-byte character and any
// non-zero byte may follow it. On Linux the ANSI code page is UTF-8: a lead
// byte starts a 2..4-byte sequence and only continuation bytes may follow, so
// a broken sequence never hides a separator behind it.
#pragma once
#include <cstdint>

namespace mv {

struct LeadByteTable {
    bool multi_byte = false;  // the ANSI code page has characters of more than one byte
    uint8_t length[256];      // bytes of the character a byte starts (1 when single)
    bool trail[256];          // the byte may continue a character
    bool built = false;
};

// Fills the table from the system's code-page facts (again if called again).
void build_lead_byte_table();

// The table, built on first use when start-up has not built it yet.
const LeadByteTable& lead_byte_table();

// Puts a given table in place of the system's (tests use it to run the
// walkers over a double-byte code page on any system).
void set_lead_byte_table(const LeadByteTable& table);

// True when the byte starts a character of more than one byte.
inline bool is_lead_byte(uint8_t b) { return lead_byte_table().length[b] > 1; }

}  // namespace mv
