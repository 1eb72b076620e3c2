// ArchiveTime conversions (see archive_time.h). Days are counted from
// 1601-01-01 with the usual era arithmetic (400-year cycles of 146,097 days),
// which needs no tables and no loops.
#include "platform/archive_time.h"

#include "platform/os_text.h"

namespace mv {
namespace {

// Converts between UTC file times, DOS times and broken-down local times, and orders the latter. A
// file time is shifted to local time, then split into whole days and ticks within the day;
// date_of_day turns the days into a date, and day_number does the reverse on the way back.
// Ordering goes through time_to_filetime, so it compares UTC values. Year 0 marks a time not
// given, and a failed conversion into an ArchiveTime leaves that mark.
constexpr uint64_t kTicksPerSecond = 10000000;
constexpr uint64_t kTicksPerDay = kTicksPerSecond * 86400;
constexpr uint32_t kFirstYear = 1601;
constexpr uint32_t kLastYear = 30827;
// 1601-01-01 as a day count of the era arithmetic below (0000-03-01 based).
constexpr int64_t kDayOfFirstYear = 584694;

constexpr uint32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The month indexes the table unchecked, so callers test it for 1..12 earlier in the same
// condition.
uint32_t days_in_month(uint32_t year, uint32_t month) {
    return kMonthDays[month - 1] + (month == 2 && is_leap_year(year) ? 1 : 0);
}

// Days since 0000-03-01 of a proleptic Gregorian date (year >= 1).
int64_t day_number(uint32_t year, uint32_t month, uint32_t day) {
    // January and February count as months 10 and 11 of the year before, which puts the leap day
    // at the year's end. 2004-03-01 gives era 5, yoe 4 and doy 0, so 5 * 146097 + 1461 = 731946.
    int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
    int64_t era = y / 400;
    int64_t yoe = y - era * 400;
    int64_t mp = (static_cast<int64_t>(month) + 9) % 12;  // March = 0
    int64_t doy = (153 * mp + 2) / 5 + static_cast<int64_t>(day) - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

void date_of_day(int64_t number, uint32_t* year, uint32_t* month, uint32_t* day) {
    int64_t era = number / 146097;
    int64_t doe = number - era * 146097;
    // The corrections remove the leap days before the division by 365. For the era's last day,
    // 146096, they give 145999 / 365 = 399; without the last term it would be 400, a year too
    // many.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    *day = static_cast<uint32_t>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<uint32_t>(mp < 10 ? mp + 3 : mp - 9);
    *year = static_cast<uint32_t>(yoe + era * 400 + (*month <= 2 ? 1 : 0));
}

}  // namespace

bool time_from_filetime(ArchiveTime& t, uint64_t utc) {
    uint64_t local;
    if (!os::utc_to_local_file_time(utc, &local) || local > 0x7FFFFFFFFFFFFFFFull) {
        clear_time(t);
        return false;
    }
    uint64_t days = local / kTicksPerDay;
    uint64_t in_day = local % kTicksPerDay;
    date_of_day(kDayOfFirstYear + static_cast<int64_t>(days), &t.year, &t.month, &t.day);
    uint32_t seconds = static_cast<uint32_t>(in_day / kTicksPerSecond);
    t.hour = seconds / 3600;
    t.minute = seconds / 60 % 60;
    t.second = seconds % 60;
    t.remainder = static_cast<uint32_t>(in_day % kTicksPerSecond);
    t.weekday = static_cast<uint32_t>((days + 1) % 7);  // 1601-01-01 was a Monday
    // 1 March 2004 gives 0 + 31 + 28, plus 1 for the leap day: 60.
    uint32_t yday = t.day - 1;
    for (uint32_t m = 1; m < t.month; ++m) yday += kMonthDays[m - 1];
    if (t.month > 2 && is_leap_year(t.year)) ++yday;
    t.day_of_year = yday;
    return true;
}

bool time_to_filetime(const ArchiveTime& t, uint64_t* utc) {
    *utc = 0;
    if (t.year < kFirstYear || t.year > kLastYear || t.month < 1 || t.month > 12 || t.day < 1 ||
        t.day > days_in_month(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59)
        return false;
    // The year check above keeps this difference from going negative before the cast.
    uint64_t days = static_cast<uint64_t>(day_number(t.year, t.month, t.day) - kDayOfFirstYear);
    uint64_t local = days * kTicksPerDay +
                     (t.hour * 3600u + t.minute * 60u + t.second) * kTicksPerSecond + t.remainder;
    return os::local_to_utc_file_time(local, utc);
}

uint64_t time_value(const ArchiveTime& t) {
    if (t.year == 0) return 0;
    uint64_t v;
    return time_to_filetime(t, &v) ? v : 0;
}

bool same_time(const ArchiveTime& a, const ArchiveTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second && a.remainder == b.remainder;
}

bool is_newer(const ArchiveTime& a, const ArchiveTime& b) { return time_value(a) > time_value(b); }

// Equal fields count even when neither time converts and both values are 0.
bool is_not_older(const ArchiveTime& a, const ArchiveTime& b) { return is_newer(a, b) || same_time(a, b); }

uint32_t time_to_dos(const ArchiveTime& t) {
    // An odd second is rounded down: 59 is stored as 29 and reads back as 58.
    return ((t.second / 2) & 0x1F) | (t.minute & 0x3F) << 5 | (t.hour & 0x1F) << 11 | (t.day & 0x1F) << 16 |
           (t.month & 0x0F) << 21 | ((t.year - 1980) & 0x7F) << 25;
}

void time_from_dos(ArchiveTime& t, uint32_t dos) {
    // Stored values 30 and 31 become 60 and 62, which the check below refuses.
    t.second = (dos & 0x1F) * 2;
    t.minute = (dos >> 5) & 0x3F;
    t.hour = (dos >> 11) & 0x1F;
    t.day = (dos >> 16) & 0x1F;
    t.month = (dos >> 21) & 0x0F;
    t.year = (dos >> 25) + 1980;
    t.remainder = 0;
    // A value that is no date (0, all ones, month 13, 31 February, 25 hours)
    // leaves the time not given, so no made-up date reaches a file.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > days_in_month(t.year, t.month) || t.hour > 23 ||
        t.minute > 59 || t.second > 59)
        clear_time(t);
}

}  // namespace mv
