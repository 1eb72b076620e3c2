// See lz_filter_plan.h.
#include "pack/lz_filter_plan.h"

#include <cstdlib>

#include "pack/filter_table.h"

namespace mv {

// The largest block is one less than the table's block_limit. An unknown type gives 0, which
// plan_filter_blocks takes as "no blocks".
uint32_t filter_block_limit(uint32_t type) {
    const StandardFilter* row = find_standard_filter(type);
    return row != nullptr ? row->block_limit - 1 : 0;
}

namespace {

// Types missing from the packer table fall back to 16. The result can be 0 when the filter's
// channels or width is 0, so the caller tests it before dividing.
uint32_t block_unit(const LzFilter& f) {
    const PackerFilter* row = find_packer_filter(f.type);
    switch (row != nullptr ? row->unit : FilterBlockUnit::sixteen) {
        case FilterBlockUnit::channels: return f.channels;
        case FilterBlockUnit::row: return f.width;
        case FilterBlockUnit::sixteen: break;
    }
    return 16;
}

}  // namespace

// Cuts the entry into back-to-back blocks in increasing order, as encode_entry requires, each with
// the same one-filter chain. With a limit of 96 and a size of 250 the lengths are 96, 96 and 58.
std::vector<LzFilterBlock> plan_filter_blocks(const LzFilter& f, uint64_t size, uint32_t max_block) {
    std::vector<LzFilterBlock> blocks;
    uint32_t limit = filter_block_limit(f.type);
    if (limit == 0 || size == 0) return blocks;
    if (max_block != 0 && max_block < limit) limit = max_block;
    const uint32_t unit = block_unit(f);
    // Each block but the last holds whole units, so the next starts on a channel or row boundary:
    // limit 100 with unit 3 becomes 99. A unit above the limit would round it to 0, and the loop
    // below would never advance.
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

bool parse_count(const std::string& text, uint32_t low, uint32_t high, uint32_t& out) {
    // Six digits at most keep strtoul far from overflow. The digit check below also refuses the
    // signs and leading spaces that strtoul would accept.
    if (text.empty() || text.size() > 6) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    unsigned long v = std::strtoul(text.c_str(), nullptr, 10);
    if (v < low || v > high) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

// Empty parts are kept, so "a::b" gives "a", "" and "b". The result has at least one part, which
// lets the caller read p[0] unchecked.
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

size_t argument_count(FilterSwitchArguments a) {
    switch (a) {
        case FilterSwitchArguments::none: return 0;
        case FilterSwitchArguments::channels: return 1;
        case FilterSwitchArguments::row_and_green: return 2;
    }
    return 0;
}

// The filter's arguments (p[1]...) into f; false when they are out of range.
bool parse_arguments(FilterSwitchArguments a, const std::vector<std::string>& p, LzFilter& f) {
    // Indexes p without checking its size; the caller has already matched it against
    // argument_count.
    switch (a) {
        case FilterSwitchArguments::none: return true;
        case FilterSwitchArguments::channels: return parse_count(p[1], 1, 32, f.channels);
        case FilterSwitchArguments::row_and_green:
            // The width must be a multiple of 3, so 32766 is the largest accepted. A failure here
            // can leave f partly filled.
            return parse_count(p[1], 6, 0x7FFF, f.width) && f.width % 3 == 0 && parse_count(p[2], 0, 2, f.green);
    }
    return false;
}

}  // namespace

// On failure only error is set and out keeps its old value, because the work is done on a local
// copy.
bool parse_filter_switch(const std::string& text, FilterSwitch& out, std::string& error) {
    std::vector<std::string> p = split(text);
    FilterSwitch s;
    s.automatic = false;
    const std::string& kind = p[0];
    const PackerFilter* row = find_packer_filter_word(kind);
    bool ok = true;
    if (kind == "auto" && p.size() == 1) {
        s.automatic = true;
    } else if (kind == "none" && p.size() == 1) {
        // A known word with the wrong number of arguments fails this test and gets the "unknown
        // filter" message, not the row's argument_error.
        s.filter.type = kFilterNone;
    } else if (row != nullptr && p.size() == 1 + argument_count(row->arguments)) {
        s.filter.type = row->type;
        ok = parse_arguments(row->arguments, p, s.filter);
        if (!ok) error = row->argument_error;
    } else {
        ok = false;
        error = "unknown filter " + text + " (none, auto";
        for (const PackerFilter& f : kPackerFilters) {
            if (f.word != nullptr) error += std::string(", ") + f.usage;
        }
        error += ")";
    }
    if (ok) out = s;
    return ok;
}

// The leading bytes decide first, and the name counts only when they don't match.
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
        // A trailing dot ends the loop, since an empty suffix would otherwise pass as all digits.
        if (dot == std::string::npos || dot + 1 == lower.size()) break;
        bool digits = true;
        for (size_t i = dot + 1; i < lower.size(); ++i) digits = digits && lower[i] >= '0' && lower[i] <= '9';
        if (!digits) break;
        lower.resize(dot);
    }
    static const char* kExtensions[] = {".exe", ".dll", ".sys", ".ocx", ".cpl", ".scr", ".so"};
    for (const char* ext : kExtensions) {
        std::string e = ext;
        // The name must be longer than the extension, so a file called just ".exe" doesn't match.
        if (lower.size() > e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0) return true;
    }
    return false;
}

// An explicit switch wins without a look at the name or data.
LzFilter choose_filter(const FilterSwitch& s, const std::string& name, const uint8_t* data, uint64_t size) {
    if (!s.automatic) return s.filter;
    LzFilter f;
    if (looks_executable(name, data, size)) f.type = kFilterE8E9;
    return f;
}

}  // namespace mv
