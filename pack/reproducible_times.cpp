/*
 * Turns a date text into seconds since 1970 and stamps such a date on the packer's inputs.
 * parse_date hands the @ form to parse_source_date_epoch and checks the calendar forms itself
 * before days_from_civil counts the days. Both parsers leave seconds untouched when they return
 * false.
 */
#include "pack/reproducible_times.h"

#include <cstdio>
#include <cstring>

namespace mv::pack {
namespace {

// Days from 1970-01-01 to the date (proleptic Gregorian calendar).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so the leap day comes last in a year. For 1970-01-01 this
    // gives y 1969, era 4, yoe 369, doy 306 and doe 135080, and 584388 + 135080 - 719468 is 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool all_digits(const char* s) {
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

}  // namespace

bool parse_source_date_epoch(const char* value, int64_t& seconds) {
    // Fifteen digits stay below 10^15, so the sum cannot overflow int64_t.
    if (!value || !all_digits(value) || std::strlen(value) > 15) return false;
    seconds = 0;
    for (const char* p = value; *p; ++p) seconds = seconds * 10 + (*p - '0');
    return true;
}

bool parse_date(const std::string& text, int64_t& seconds) {
    if (!text.empty() && text[0] == '@') return parse_source_date_epoch(text.c_str() + 1, seconds);
    std::string t = text;
    if (!t.empty() && (t.back() == 'Z' || t.back() == 'z')) t.pop_back();
    int year, month, day, hour = 0, minute = 0, second = 0, used = 0;
    // Requiring used to be 10 forces zero-padded fields: 2024-1-05 ends at 9 and is refused.
    if (std::sscanf(t.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3 || used != 10) return false;
    if (used < static_cast<int>(t.size())) {
        const char sep = t[used];
        if (sep != ' ' && sep != 'T') return false;
        int n = 0;
        const char* rest = t.c_str() + used + 1;
        if (std::sscanf(rest, "%2d:%2d:%2d%n", &hour, &minute, &second, &n) == 3 && rest[n] == 0 && n == 8) {
        } else if (std::sscanf(rest, "%2d:%2d%n", &hour, &minute, &n) == 2 && rest[n] == 0 && n == 5) {
            second = 0;
        } else {
            return false;
        }
    }
    static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || hour > 23 || minute > 59 ||
        second > 59 || hour < 0 || minute < 0 || second < 0)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) return false;
    seconds = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
              minute * 60 + second;
    return true;
}

void apply_time_policy(std::vector<InputItem>& items, const TimePolicy& policy) {
    if (!policy.active) return;
    for (InputItem& item : items) {
        // Set before the clamp test, so entries that keep their own time are marked too.
        item.utc_wall_clock = true;
        if (policy.clamp && item.mtime_sec < policy.date) continue;
        item.mtime_sec = policy.date;
        // Without this, an entry in the same second as date would stay later by its fraction.
        item.mtime_nsec = 0;
    }
}

}  // namespace mv::pack
