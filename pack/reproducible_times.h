// The times a packing run stores, for reproducible output: --mtime DATE sets
// every entry's time to DATE; with --clamp-mtime only times later than DATE
// become DATE. SOURCE_DATE_EPOCH, when set and no --mtime is given, acts as
// --mtime @SOURCE_DATE_EPOCH --clamp-mtime (the reproducible-builds
// convention: nothing in the output is later than that time). Under either,
// times are written as UTC wall-clock times, so the packing host's time zone
// does not change the bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pack/input_tree.h"

namespace mv::pack {

struct TimePolicy {
    bool active = false;
    int64_t date = 0;  // seconds since 1970-01-01 UTC
    bool clamp = false;
};

// "@SECONDS", "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS]" or "YYYY-MM-DDTHH:MM[:SS]",
// optionally ending in "Z"; UTC. False when the text is none of them.
bool parse_date(const std::string& text, int64_t& seconds);

// SOURCE_DATE_EPOCH's value: decimal digits only (the convention asks that
// anything else fails the build). False for a malformed value.
bool parse_source_date_epoch(const char* value, int64_t& seconds);

// Applies the policy to the inputs' times.
void apply_time_policy(std::vector<InputItem>& items, const TimePolicy& policy);

}  // namespace mv::pack
