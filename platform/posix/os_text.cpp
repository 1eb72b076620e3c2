// Text and local-time seam for Linux: UTF-8 is the ANSI code page, CP437 the
// OEM code page, UTF-16 the wide form; case-insensitive work uses a
// locale-independent simple case folding of Unicode; local time comes from the
// C library's time-zone rules.
//
// The case folding and CP437 tables below are generated data (Unicode 14; the
// generator is shown in docs/names.md). The folding is kept as runs of code
// points that share one offset, looked up by binary search: about 200 runs
// instead of about 1450 single pairs.
#include "platform/os_text.h"

#include <ctime>

namespace mv::os {
namespace {

// One run covers `count` code points starting at `first` and spaced `stride` apart, and each folds
// to itself plus `delta`. {0x100, 24, 2, 1} covers 0x100, 0x102 up to 0x12E and folds each to the
// odd code point after it. fold_code_point searches the table by `first`, so runs must stay sorted
// by it and must not interleave.
struct FoldRun {
    uint32_t first;
    // Number of members, not the width of the range: the last one is first + (count - 1) * stride.
    uint16_t count;
    // Must not be zero, since fold_code_point divides by it. A stride of 2 suits alphabets where
    // capital and small letters alternate.
    uint8_t stride;
    // Signed, because some small letters lie below their capitals: 0x178 with -121 gives 0xFF.
    int32_t delta;
};

// first code point, count, stride, delta
constexpr FoldRun kFoldRuns[] = {
    {0x41, 26, 1, 32}, {0xB5, 1, 1, 775}, {0xC0, 23, 1, 32}, {0xD8, 7, 1, 32}, {0x100, 24, 2, 1},
    {0x132, 3, 2, 1}, {0x139, 8, 2, 1}, {0x14A, 23, 2, 1}, {0x178, 1, 1, -121}, {0x179, 3, 2, 1},
    {0x17F, 1, 1, -268}, {0x181, 1, 1, 210}, {0x182, 2, 2, 1}, {0x186, 1, 1, 206}, {0x187, 1, 1, 1},
    {0x189, 2, 1, 205}, {0x18B, 1, 1, 1}, {0x18E, 1, 1, 79}, {0x18F, 1, 1, 202}, {0x190, 1, 1, 203},
    {0x191, 1, 1, 1}, {0x193, 1, 1, 205}, {0x194, 1, 1, 207}, {0x196, 1, 1, 211},
    {0x197, 1, 1, 209}, {0x198, 1, 1, 1}, {0x19C, 1, 1, 211}, {0x19D, 1, 1, 213},
    {0x19F, 1, 1, 214}, {0x1A0, 3, 2, 1}, {0x1A6, 1, 1, 218}, {0x1A7, 1, 1, 1}, {0x1A9, 1, 1, 218},
    {0x1AC, 1, 1, 1}, {0x1AE, 1, 1, 218}, {0x1AF, 1, 1, 1}, {0x1B1, 2, 1, 217}, {0x1B3, 2, 2, 1},
    {0x1B7, 1, 1, 219}, {0x1B8, 1, 1, 1}, {0x1BC, 1, 1, 1}, {0x1C4, 1, 1, 2}, {0x1C5, 1, 1, 1},
    {0x1C7, 1, 1, 2}, {0x1C8, 1, 1, 1}, {0x1CA, 1, 1, 2}, {0x1CB, 9, 2, 1}, {0x1DE, 9, 2, 1},
    {0x1F1, 1, 1, 2}, {0x1F2, 2, 2, 1}, {0x1F6, 1, 1, -97}, {0x1F7, 1, 1, -56}, {0x1F8, 20, 2, 1},
    {0x220, 1, 1, -130}, {0x222, 9, 2, 1}, {0x23A, 1, 1, 10795}, {0x23B, 1, 1, 1},
    {0x23D, 1, 1, -163}, {0x23E, 1, 1, 10792}, {0x241, 1, 1, 1}, {0x243, 1, 1, -195},
    {0x244, 1, 1, 69}, {0x245, 1, 1, 71}, {0x246, 5, 2, 1}, {0x345, 1, 1, 116}, {0x370, 2, 2, 1},
    {0x376, 1, 1, 1}, {0x37F, 1, 1, 116}, {0x386, 1, 1, 38}, {0x388, 3, 1, 37}, {0x38C, 1, 1, 64},
    {0x38E, 2, 1, 63}, {0x391, 17, 1, 32}, {0x3A3, 9, 1, 32}, {0x3C2, 1, 1, 1}, {0x3CF, 1, 1, 8},
    {0x3D0, 1, 1, -30}, {0x3D1, 1, 1, -25}, {0x3D5, 1, 1, -15}, {0x3D6, 1, 1, -22},
    {0x3D8, 12, 2, 1}, {0x3F0, 1, 1, -54}, {0x3F1, 1, 1, -48}, {0x3F4, 1, 1, -60},
    {0x3F5, 1, 1, -64}, {0x3F7, 1, 1, 1}, {0x3F9, 1, 1, -7}, {0x3FA, 1, 1, 1}, {0x3FD, 3, 1, -130},
    {0x400, 16, 1, 80}, {0x410, 32, 1, 32}, {0x460, 17, 2, 1}, {0x48A, 27, 2, 1}, {0x4C0, 1, 1, 15},
    {0x4C1, 7, 2, 1}, {0x4D0, 48, 2, 1}, {0x531, 38, 1, 48}, {0x10A0, 38, 1, 7264},
    {0x10C7, 1, 1, 7264}, {0x10CD, 1, 1, 7264}, {0x13F8, 6, 1, -8}, {0x1C80, 1, 1, -6222},
    {0x1C81, 1, 1, -6221}, {0x1C82, 1, 1, -6212}, {0x1C83, 2, 1, -6210}, {0x1C85, 1, 1, -6211},
    {0x1C86, 1, 1, -6204}, {0x1C87, 1, 1, -6180}, {0x1C88, 1, 1, 35267}, {0x1C90, 43, 1, -3008},
    {0x1CBD, 3, 1, -3008}, {0x1E00, 75, 2, 1}, {0x1E9B, 1, 1, -58}, {0x1E9E, 1, 1, -7615},
    {0x1EA0, 48, 2, 1}, {0x1F08, 8, 1, -8}, {0x1F18, 6, 1, -8}, {0x1F28, 8, 1, -8},
    {0x1F38, 8, 1, -8}, {0x1F48, 6, 1, -8}, {0x1F59, 4, 2, -8}, {0x1F68, 8, 1, -8},
    {0x1F88, 8, 1, -8}, {0x1F98, 8, 1, -8}, {0x1FA8, 8, 1, -8}, {0x1FB8, 2, 1, -8},
    {0x1FBA, 2, 1, -74}, {0x1FBC, 1, 1, -9}, {0x1FBE, 1, 1, -7173}, {0x1FC8, 4, 1, -86},
    {0x1FCC, 1, 1, -9}, {0x1FD8, 2, 1, -8}, {0x1FDA, 2, 1, -100}, {0x1FE8, 2, 1, -8},
    {0x1FEA, 2, 1, -112}, {0x1FEC, 1, 1, -7}, {0x1FF8, 2, 1, -128}, {0x1FFA, 2, 1, -126},
    {0x1FFC, 1, 1, -9}, {0x2126, 1, 1, -7517}, {0x212A, 1, 1, -8383}, {0x212B, 1, 1, -8262},
    {0x2132, 1, 1, 28}, {0x2160, 16, 1, 16}, {0x2183, 1, 1, 1}, {0x24B6, 26, 1, 26},
    {0x2C00, 48, 1, 48}, {0x2C60, 1, 1, 1}, {0x2C62, 1, 1, -10743}, {0x2C63, 1, 1, -3814},
    {0x2C64, 1, 1, -10727}, {0x2C67, 3, 2, 1}, {0x2C6D, 1, 1, -10780}, {0x2C6E, 1, 1, -10749},
    {0x2C6F, 1, 1, -10783}, {0x2C70, 1, 1, -10782}, {0x2C72, 1, 1, 1}, {0x2C75, 1, 1, 1},
    {0x2C7E, 2, 1, -10815}, {0x2C80, 50, 2, 1}, {0x2CEB, 2, 2, 1}, {0x2CF2, 1, 1, 1},
    {0xA640, 23, 2, 1}, {0xA680, 14, 2, 1}, {0xA722, 7, 2, 1}, {0xA732, 31, 2, 1},
    {0xA779, 2, 2, 1}, {0xA77D, 1, 1, -35332}, {0xA77E, 5, 2, 1}, {0xA78B, 1, 1, 1},
    {0xA78D, 1, 1, -42280}, {0xA790, 2, 2, 1}, {0xA796, 10, 2, 1}, {0xA7AA, 1, 1, -42308},
    {0xA7AB, 1, 1, -42319}, {0xA7AC, 1, 1, -42315}, {0xA7AD, 1, 1, -42305}, {0xA7AE, 1, 1, -42308},
    {0xA7B0, 1, 1, -42258}, {0xA7B1, 1, 1, -42282}, {0xA7B2, 1, 1, -42261}, {0xA7B3, 1, 1, 928},
    {0xA7B4, 8, 2, 1}, {0xA7C4, 1, 1, -48}, {0xA7C5, 1, 1, -42307}, {0xA7C6, 1, 1, -35384},
    {0xA7C7, 2, 2, 1}, {0xA7D0, 1, 1, 1}, {0xA7D6, 2, 2, 1}, {0xA7F5, 1, 1, 1},
    {0xAB70, 80, 1, -38864}, {0xFF21, 26, 1, 32}, {0x10400, 40, 1, 40}, {0x104B0, 36, 1, 40},
    {0x10570, 11, 1, 39}, {0x1057C, 15, 1, 39}, {0x1058C, 7, 1, 39}, {0x10594, 2, 1, 39},
    {0x10C80, 51, 1, 64}, {0x118A0, 32, 1, 32}, {0x16E40, 32, 1, 32}, {0x1E900, 34, 1, 34},
};
// Indexed by the CP437 byte minus 0x80. unicode_to_cp437 searches the same table backwards, so one
// edit changes both directions.
constexpr uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// Index and value are both CP437 bytes, so no trip through Unicode is needed. A byte without a
// capital in the code page maps to itself.
constexpr uint8_t kCp437Upper[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    0x80, 0x9A, 0x90, 0x83, 0x8E, 0x85, 0x8F, 0x80, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F,
    0x90, 0x92, 0x92, 0x93, 0x99, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,
    0xA0, 0xA1, 0xA2, 0xA3, 0xA5, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE4, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xE8, 0xEE, 0xEF,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

// Stands in for malformed UTF-8 bytes in ansi_to_wide and for lone surrogates in wide_to_ansi.
// Such input therefore does not survive a round trip.
constexpr uint32_t kReplacement = 0xFFFD;
// Case key of a byte that starts no valid UTF-8 sequence: above every code
// point, so it never equals a real character.
constexpr uint32_t kRawByteKey = 0x110000;

// Maps one code point to exactly one other, so lengths in characters do not change and no letter
// expands: 0x1E9E folds to 0xDF, not to "ss". ASCII is settled without the table; a code point
// outside the runs comes back unchanged.
uint32_t fold_code_point(uint32_t cp) {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    size_t lo = 0, hi = sizeof(kFoldRuns) / sizeof(kFoldRuns[0]);
    while (lo < hi) {  // last run whose first code point is <= cp
        size_t mid = (lo + hi) / 2;
        // Runs below lo start at or before cp and runs from hi on start after it, so at the end lo
        // - 1 is the only run that can hold cp.
        if (kFoldRuns[mid].first <= cp) lo = mid + 1; else hi = mid;
    }
    // Guards the index lo - 1 below against wrapping.
    if (lo == 0) return cp;
    const FoldRun& r = kFoldRuns[lo - 1];
    uint32_t offset = cp - r.first;
    // Two ways to miss. 0x101 has offset 1 in the run at 0x100, which falls between members with
    // stride 2; 0x130 has offset 48, and 48 / 2 = 24 is already past the 24 members.
    if (offset % r.stride != 0 || offset / r.stride >= r.count) return cp;
    // The sum is done signed so that a negative delta works: 0x1E9E - 7615 = 0xDF.
    return static_cast<uint32_t>(static_cast<int32_t>(cp) + r.delta);
}

bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Decodes one well-formed UTF-8 sequence at p (no overlong forms, no encoded
// surrogates, nothing above U+10FFFF), reading at most `avail` bytes; in a
// zero-terminated string the terminator, being no continuation byte, ends a
// sequence before anything past it is read. Returns its length, or 0 when p
// does not start a well-formed sequence.
size_t decode_utf8(const uint8_t* p, size_t avail, uint32_t* cp) {
    // *cp is written only on success; after a return of 0 the caller has to supply its own value.
    if (avail == 0) return 0;
    uint8_t b = p[0];
    if (b < 0x80) { *cp = b; return 1; }
    size_t len;
    // `min` is the smallest code point that needs this length; anything below it was written in an
    // overlong form.
    uint32_t code, min;
    // The lead ranges leave out 0xC0 and 0xC1, which could only start overlong forms, and 0xF5
    // upwards, which would exceed U+10FFFF.
    if (b >= 0xC2 && b <= 0xDF) { len = 2; code = b & 0x1F; min = 0x80; }
    else if (b >= 0xE0 && b <= 0xEF) { len = 3; code = b & 0x0F; min = 0x800; }
    else if (b >= 0xF0 && b <= 0xF4) { len = 4; code = b & 0x07; min = 0x10000; }
    else return 0;
    if (avail < len) return 0;
    for (size_t i = 1; i < len; ++i) {
        // Checking before the next byte is read is what stops the loop at a terminator when the
        // caller passed kTerminated.
        if (!is_continuation(p[i])) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        code = (code << 6) | (p[i] & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 gives 0, ED A0 80 gives 0xD800 and F4
    // 90 80 80 gives 0x110000.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    *cp = code;
    return len;
}

// Passed as `avail` when the length is unknown; the bound then has no effect and the zero
// terminator ends the decoding.
constexpr size_t kTerminated = ~size_t{0};

// Must agree with what put_utf8 writes, because callers reserve room and compute positions with
// this value. Zero counts as one byte, which covers the terminator.
size_t utf8_length(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Writes without a bounds check and adds no terminator, so the caller must have utf8_length(cp)
// bytes free. U+00E9 becomes C3 A9.
char* put_utf8(char* out, uint32_t cp) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

uint32_t cp437_to_unicode(uint8_t b) { return b < 0x80 ? b : kCp437High[b - 0x80]; }

// '?' for a character CP437 cannot show (the system's default character).
uint8_t unicode_to_cp437(uint32_t cp) {
    if (cp < 0x80) return static_cast<uint8_t>(cp);
    // A linear search of the decoding table: 0x20A7 is found at index 30 and gives 0x9E.
    for (uint32_t i = 0; i < 128; ++i)
        if (kCp437High[i] == cp) return static_cast<uint8_t>(0x80 + i);
    return '?';
}

// File times count units of 100 nanoseconds.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kUnixEpochSeconds = 11644473600;  // 1601-01-01 .. 1970-01-01
// Largest file time the calendar accepts (the 8000... boundary of the system).
constexpr uint64_t kMaxFileTime = 0x7FFFFFFFFFFFFFFFull;

}  // namespace

bool ansi_is_multi_byte() { return true; }

// Judges by the lead byte alone, using the same ranges as decode_utf8. The bytes after it may
// still be missing or malformed, and a stray continuation byte or a zero counts as length 1.
uint32_t ansi_char_length(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

// In UTF-8 these values are distinct from ASCII and from lead bytes, so a separator byte cannot be
// the tail of a longer character.
bool ansi_is_trail_byte(uint8_t byte) { return is_continuation(byte); }

// `capacity` counts UTF-16 units including the terminator. On false, dst holds the units that
// fitted but has no terminator, so it must not be used as a string.
bool ansi_to_wide(const char* src, char16_t* dst, size_t capacity) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(src);
    size_t n = 0;
    for (;;) {
        uint32_t cp = 0;
        size_t len = 0;
        // At the end of the source cp stays 0, so the terminator passes through the same room
        // check and store as a character.
        if (*p != 0) {
            len = decode_utf8(p, kTerminated, &cp);
            // Skipping a single byte lets decoding pick up again at the next good character: E2 82
            // 41 gives two replacements and then 'A'.
            if (len == 0) { cp = kReplacement; len = 1; }
        }
        size_t units = cp >= 0x10000 ? 2 : 1;
        // n does not exceed capacity here, so the subtraction cannot wrap. A surrogate pair is
        // stored whole or not at all.
        if (capacity - n < units) return false;
        if (units == 2) {
            // U+1F600 leaves 0xF600, giving D83D and DE00. The low half needs no subtraction
            // because 0x10000 has its low ten bits clear.
            dst[n++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            dst[n++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            dst[n++] = static_cast<char16_t>(cp);
        }
        if (cp == 0) return true;
        p += len;
    }
}

// The reverse of ansi_to_wide, with `capacity` in bytes including the terminator. Here too a false
// return leaves dst unterminated.
bool wide_to_ansi(const char16_t* src, char* dst, size_t capacity) {
    size_t n = 0;
    for (size_t i = 0;; ++i) {
        uint32_t cp = src[i];
        // Looking at src[i + 1] stays inside the string: src[i] is a high surrogate, not the
        // terminator, so at least the terminator follows.
        if (cp >= 0xD800 && cp <= 0xDBFF && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (src[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;  // a surrogate without its partner
        }
        size_t len = utf8_length(cp);
        if (n > capacity || capacity - n < len) return false;
        put_utf8(dst + n, cp);
        n += len;
        if (cp == 0) return true;
    }
}

// Measures forwards, then writes backwards. If the text does not fit, dst receives as many whole
// characters as do, with a terminator, and the result is false; only a zero capacity leaves dst
// untouched.
bool oem_to_ansi(const char* src, char* dst, size_t capacity) {
    if (capacity == 0) return false;
    // How many source bytes fit: every CP437 byte becomes 1..3 UTF-8 bytes.
    const uint8_t* in = reinterpret_cast<const uint8_t*>(src);
    size_t count = 0, out_len = 0;
    bool whole = true;
    for (; in[count] != 0; ++count) {
        size_t len = utf8_length(cp437_to_unicode(in[count]));
        // One byte is kept for the terminator. For the bytes 82 61 and capacity 3, the first takes
        // two bytes and the second no longer fits, so only the first is converted.
        if (out_len + len > capacity - 1) { whole = false; break; }
        out_len += len;
    }
    // Back to front, so the conversion also works in place: the output of a
    // byte never lies before the byte itself.
    dst[out_len] = 0;
    // The source length is already fixed in `count`, so the terminator just stored cannot shorten
    // the input when src and dst are the same buffer.
    size_t pos = out_len;
    for (size_t i = count; i-- > 0;) {
        // The source byte must be read before its output is written, as the two may overlap. In
        // place, 82 61 first moves 61 to index 2, then reads 82 and writes C3 A9 at 0 and 1.
        uint32_t cp = cp437_to_unicode(in[i]);
        pos -= utf8_length(cp);
        put_utf8(dst + pos, cp);
    }
    return whole;
}

// Characters missing from CP437 and malformed bytes both become '?', the latter one per byte. Text
// that is too long is cut, terminated and reported as false.
bool ansi_to_oem(const char* src, char* dst, size_t capacity) {
    if (capacity == 0) return false;
    // Front to back: every character becomes one byte, so in place is safe.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(src);
    size_t n = 0;
    while (*p != 0) {
        // Reached only while input remains, so text that exactly fills the buffer still succeeds:
        // "abc" with capacity 4 returns true.
        if (n == capacity - 1) { dst[n] = 0; return false; }
        uint32_t cp = 0;
        size_t len = decode_utf8(p, kTerminated, &cp);
        dst[n++] = static_cast<char>(len ? unicode_to_cp437(cp) : '?');
        p += len ? len : 1;
    }
    dst[n] = 0;
    return true;
}

// Returns the folded key of the next character and moves *p past it. At the terminator it returns
// 0 and stays put, so a caller can step two strings together until the keys differ or both are 0.
uint32_t take_case_key(const char** p) {
    const uint8_t* s = reinterpret_cast<const uint8_t*>(*p);
    if (*s == 0) return 0;
    uint32_t cp = 0;
    size_t len = decode_utf8(s, kTerminated, &cp);
    if (len == 0) {
        *p += 1;
        // `s` still points at the byte just skipped, since only *p moved. Different malformed
        // bytes keep different keys.
        return kRawByteKey + *s;
    }
    *p += len;
    return fold_code_point(cp);
}

uint8_t upper_oem_char(uint8_t c) { return kCp437Upper[c]; }

// Orders by folded code point, independent of locale. The lengths decide where the strings end, so
// a zero byte inside them is compared like another character.
int compare_nocase(const char* a, size_t a_len, const char* b, size_t b_len) {
    const uint8_t* pa = reinterpret_cast<const uint8_t*>(a);
    const uint8_t* pb = reinterpret_cast<const uint8_t*>(b);
    const uint8_t* ea = pa + a_len;
    const uint8_t* eb = pb + b_len;
    while (pa < ea && pb < eb) {
        uint32_t ca = 0, cb = 0;
        // Bounded by the bytes left, so a sequence cut off by the given length is compared as raw
        // bytes instead of being read past the end.
        size_t la = decode_utf8(pa, static_cast<size_t>(ea - pa), &ca);
        size_t lb = decode_utf8(pb, static_cast<size_t>(eb - pb), &cb);
        // The same key rule as in take_case_key; change both together or the two ways of comparing
        // names will disagree.
        ca = la ? fold_code_point(ca) : kRawByteKey + *pa;
        cb = lb ? fold_code_point(cb) : kRawByteKey + *pb;
        if (ca != cb) return ca < cb ? -1 : 1;
        pa += la ? la : 1;
        pb += lb ? lb : 1;
    }
    // At least one side is used up with all keys equal so far, so the one with text left sorts
    // later: "ab" against "ABC" gives -1.
    if (pa < ea) return 1;
    if (pb < eb) return -1;
    return 0;
}

// Adds the offset in force at that instant, so summer time depends on the date converted and not
// on today's.
bool utc_to_local_file_time(uint64_t utc, uint64_t* local) {
    if (utc > kMaxFileTime) return false;
    // The quotient is made signed before the subtraction, because times before 1970 must come out
    // negative.
    time_t t = static_cast<time_t>(static_cast<int64_t>(utc / kTicksPerSecond) - kUnixEpochSeconds);
    struct tm tm;
    if (!localtime_r(&t, &tm)) return false;
    // tm_gmtoff is in seconds, positive east of UTC; one hour is 36000000000 ticks. Shifting the
    // full value keeps the part below a second.
    int64_t shift = static_cast<int64_t>(tm.tm_gmtoff) * kTicksPerSecond;
    int64_t value = static_cast<int64_t>(utc);
    // The shifted value must stay inside 0 .. kMaxFileTime.
    if (shift > 0 && value > static_cast<int64_t>(kMaxFileTime) - shift) return false;
    // West of UTC, a time in the first hours of 1601 would drop below zero and wrap when made
    // unsigned.
    if (shift < 0 && value < -shift) return false;
    *local = static_cast<uint64_t>(value + shift);
    return true;
}

namespace {

// The zone's shift from UTC at an instant, in seconds.
bool shift_at(time_t t, int64_t* shift, struct tm* shown = nullptr) {
    struct tm tm;
    if (!localtime_r(&t, &tm)) return false;
    *shift = static_cast<int64_t>(tm.tm_gmtoff);
    if (shown) *shown = tm;
    return true;
}

// The UTC instant that shows the local fields local_seconds (seconds since
// 1970 as if local time were UTC), when exactly one instant shows them: the
// one instant the full conversion below finds as well. The zone's rules are
// asked through the broken-down local time, which reads the zone once per
// process; the full conversion asks the system whether the zone changed at
// every call. A shift is no more than 26 hours away from another, so when
// the shift is the same a day and two hours either side of the instant
// found, no other instant shows the same fields (the zone does not change
// there and back within that time). False near a change of the shift: the
// full conversion then decides (a time skipped or shown twice).
bool unique_instant(int64_t local_seconds, int64_t* instant) {
    constexpr int64_t kReach = 26 * 3600;
    int64_t first = 0, shift = 0, before = 0, after = 0;
    if (!shift_at(static_cast<time_t>(local_seconds), &first)) return false;
    if (!shift_at(static_cast<time_t>(local_seconds - first), &shift)) return false;
    int64_t t = local_seconds - shift;
    int64_t check = 0;
    struct tm shown, wanted;
    time_t fields = static_cast<time_t>(local_seconds);
    // The instant must show exactly the fields asked for (a zone that counts
    // leap seconds shows others).
    if (!shift_at(static_cast<time_t>(t), &check, &shown) || check != shift || !gmtime_r(&fields, &wanted) ||
        shown.tm_year != wanted.tm_year || shown.tm_yday != wanted.tm_yday || shown.tm_hour != wanted.tm_hour ||
        shown.tm_min != wanted.tm_min || shown.tm_sec != wanted.tm_sec)
        return false;
    if (!shift_at(static_cast<time_t>(t - kReach), &before) || before != shift) return false;
    if (!shift_at(static_cast<time_t>(t + kReach), &after) || after != shift) return false;
    *instant = t;
    return true;
}

}  // namespace

bool local_to_utc_file_time(uint64_t local, uint64_t* utc) {
    if (local > kMaxFileTime) return false;
    int64_t seconds = static_cast<int64_t>(local / kTicksPerSecond);
    int64_t fraction = static_cast<int64_t>(local % kTicksPerSecond);
    int64_t instant = 0;
    if (unique_instant(seconds - kUnixEpochSeconds, &instant)) {
        int64_t utc_seconds = instant + kUnixEpochSeconds;
        if (utc_seconds < 0 || utc_seconds > (static_cast<int64_t>(kMaxFileTime) - fraction) / kTicksPerSecond)
            return false;
        *utc = static_cast<uint64_t>(utc_seconds * kTicksPerSecond + fraction);
        return true;
    }
    // Break the local value down as if it were UTC, then let the time-zone
    // rules of that date say which UTC instant shows those fields.
    time_t as_utc = static_cast<time_t>(seconds - kUnixEpochSeconds);
    struct tm tm;
    if (!gmtime_r(&as_utc, &tm)) return false;
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    // -1 is also a valid instant (one second before 1970 UTC): accept it only
    // for local fields that lie that close to 1970.
    int64_t near_epoch = seconds - kUnixEpochSeconds;
    if (t == static_cast<time_t>(-1) && (near_epoch < -2 * 86400 || near_epoch > 2 * 86400))
        return false;
    int64_t utc_seconds = static_cast<int64_t>(t) + kUnixEpochSeconds;
    if (utc_seconds < 0 || utc_seconds > (static_cast<int64_t>(kMaxFileTime) - fraction) / kTicksPerSecond)
        return false;
    *utc = static_cast<uint64_t>(utc_seconds * kTicksPerSecond + fraction);
    return true;
}

}  // namespace mv::os
