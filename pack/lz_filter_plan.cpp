// See lz_filter_plan.h.
#include "pack/lz_filter_plan.h"

#include <cstdlib>

namespace mv {

// Turns a filter switch given as text into the list of blocks the encoder transforms. The text is
// parsed into a FilterSwitch, the switch is resolved to one filter per entry (by name and leading
// bytes when automatic), and the entry is then cut into blocks below that filter's limit. A limit
// of 0 stands for a type that filters nothing, and planning then yields no blocks. The functions
// share no state; results pass only through arguments and return values.
uint32_t filter_block_limit(uint32_t type) {
    switch (type) {
        case kFilterE8:
        case kFilterE8E9:
        case kFilterItanium: return kInPlaceFilterLimit - 1;
        case kFilterDelta:
        case kFilterRgb:
        case kFilterAudio:
        case kFilterCase: return kCopyFilterLimit - 1;
        default: return 0;
    }
}

// The blocks cover the entry without gaps, each with a chain of just this one filter. Only the
// last may be shorter than the rest or end off a unit boundary.
std::vector<LzFilterBlock> plan_filter_blocks(const LzFilter& f, uint64_t size, uint32_t max_block) {
    std::vector<LzFilterBlock> blocks;
    uint32_t limit = filter_block_limit(f.type);
    if (limit == 0 || size == 0) return blocks;
    if (max_block != 0 && max_block < limit) limit = max_block;
    uint32_t unit = 16;
    if (f.type == kFilterDelta || f.type == kFilterAudio) unit = f.channels;
    if (f.type == kFilterRgb) unit = f.width;
    // Rounds down so every block starts on a unit boundary: a delta limit of 122879 with 3
    // channels becomes 122877. A zero unit would divide by zero, and a limit below the unit would
    // round to 0, so the loop below would never advance.
    if (unit != 0 && limit >= unit) limit -= limit % unit;
    for (uint64_t at = 0; at < size; at += limit) {
        LzFilterBlock b;
        b.start = at;
        b.length = static_cast<uint32_t>(size - at < limit ? size - at : limit);
        b.chain.push_back(f);
        blocks.push_back(std::move(b));
    }
    return blocks;
}

namespace {

// Accepts plain decimal digits only, since strtoul alone would also take signs and leading spaces.
// Six digits at most keep the value from overflowing; out is written only on success.
bool parse_count(const std::string& text, uint32_t low, uint32_t high, uint32_t& out) {
    if (text.empty() || text.size() > 6) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    unsigned long v = std::strtoul(text.c_str(), nullptr, 10);
    if (v < low || v > high) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

// Keeps empty parts and returns at least one, so the caller may read p[0] even for empty text.
// "delta:" gives "delta" and "", which parse_count then refuses.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        size_t colon = text.find(':', from);
        parts.push_back(text.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
        if (colon == std::string::npos) return parts;
        from = colon + 1;
    }
}

}  // namespace

// Works on a local copy, so out stays untouched on failure. A known kind with the wrong number of
// parts falls through to the unknown-filter message.
bool parse_filter_switch(const std::string& text, FilterSwitch& out, std::string& error) {
    std::vector<std::string> p = split(text);
    FilterSwitch s;
    s.automatic = false;
    const std::string& kind = p[0];
    bool ok = true;
    if (kind == "auto" && p.size() == 1) {
        s.automatic = true;
    } else if (kind == "none" && p.size() == 1) {
        s.filter.type = kFilterNone;
    } else if (kind == "e8" && p.size() == 1) {
        s.filter.type = kFilterE8;
    } else if (kind == "e8e9" && p.size() == 1) {
        s.filter.type = kFilterE8E9;
    } else if (kind == "delta" && p.size() == 2) {
        s.filter.type = kFilterDelta;
        ok = parse_count(p[1], 1, 32, s.filter.channels);
        if (!ok) error = "delta needs 1 to 32 channels (delta:N)";
    } else if (kind == "audio" && p.size() == 2) {
        s.filter.type = kFilterAudio;
        ok = parse_count(p[1], 1, 32, s.filter.channels);
        if (!ok) error = "audio needs 1 to 32 channels (audio:CHANNELS)";
    } else if (kind == "rgb" && p.size() == 3) {
        s.filter.type = kFilterRgb;
        ok = parse_count(p[1], 6, 0x7FFF, s.filter.width) && s.filter.width % 3 == 0 &&
             parse_count(p[2], 0, 2, s.filter.green);
        if (!ok) error = "rgb needs a row width in bytes (a multiple of 3, 6 to 32766) and a green position 0..2";
    } else {
        ok = false;
        error = "unknown filter " + text + " (none, auto, e8, e8e9, delta:N, rgb:WIDTH:GREEN, audio:CHANNELS)";
    }
    if (ok) out = s;
    return ok;
}

bool looks_executable(const std::string& name, const uint8_t* data, uint64_t size) {
    if (size >= 2 && data[0] == 'M' && data[1] == 'Z') return true;
    if (size >= 4 && data[0] == 0x7F && data[1] == 'E' && data[2] == 'L' && data[3] == 'F') return true;
    std::string lower;
    size_t slash = name.find_last_of("\\/");
    for (char c : name.substr(slash == std::string::npos ? 0 : slash + 1))
        lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    // Strip version suffixes of shared objects: libx.so.1.2 -> libx.so
    while (true) {
        size_t dot = lower.find_last_of('.');
        // A trailing dot ends the loop too; its empty suffix would otherwise pass as all digits.
        if (dot == std::string::npos || dot + 1 == lower.size()) break;
        bool digits = true;
        for (size_t i = dot + 1; i < lower.size(); ++i) digits = digits && lower[i] >= '0' && lower[i] <= '9';
        if (!digits) break;
        lower.resize(dot);
    }
    static const char* kExtensions[] = {".exe", ".dll", ".sys", ".ocx", ".cpl", ".scr", ".so"};
    for (const char* ext : kExtensions) {
        std::string e = ext;
        // The strict size test keeps the subtraction from wrapping and means a file named just
        // ".exe" does not match.
        if (lower.size() > e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0) return true;
    }
    return false;
}

// An explicit filter applies whatever the entry holds. In automatic mode an unrecognised entry
// gets the default kFilterNone.
LzFilter choose_filter(const FilterSwitch& s, const std::string& name, const uint8_t* data, uint64_t size) {
    if (!s.automatic) return s.filter;
    LzFilter f;
    if (looks_executable(name, data, size)) f.type = kFilterE8E9;
    return f;
}

}  // namespace mv
