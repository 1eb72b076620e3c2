// ArchiveTime: a broken-down local time as the archive and the file system
// exchange it, with its conversions to and from file times (100-ns units since
// 1601-01-01 UTC) and MS-DOS times, and its comparisons.
//
// The calendar arithmetic is our own (proleptic Gregorian, years 1601..30827,
// the range of the system's file-time calendar), so both systems give the same
// fields; only the shift between UTC and local time comes from the OS seam.
#pragma once
#include <cstdint>

namespace mv {

struct ArchiveTime {
    uint32_t year = 0;         // full year (2004); 0: the time is not given
    uint32_t month = 0;        // 1..12
    uint32_t day = 0;          // 1..31
    uint32_t hour = 0;
    uint32_t minute = 0;
    uint32_t second = 0;
    uint32_t remainder = 0;    // 100-ns units within the second, 0..9,999,999
    uint32_t weekday = 0;      // 0 = Sunday
    uint32_t day_of_year = 0;  // 0-based
};

// Fills every field from a UTC file time. False (and the time cleared) when
// the value lies outside the calendar.
bool time_from_filetime(ArchiveTime& t, uint64_t utc);

// The UTC file time of a local ArchiveTime (the weekday and day of year are
// not read). False (and 0) when the fields do not form a valid date and time
// of years 1601..30827, so also for a time that is not given.
bool time_to_filetime(const ArchiveTime& t, uint64_t* utc);

// 0 when not given, else the file time (0 also when it cannot be converted).
uint64_t time_value(const ArchiveTime& t);

// Year, month, day, hour, minute, second and remainder all equal.
bool same_time(const ArchiveTime& a, const ArchiveTime& b);
bool is_newer(const ArchiveTime& a, const ArchiveTime& b);      // time_value(a) > time_value(b)
bool is_not_older(const ArchiveTime& a, const ArchiveTime& b);  // is_newer or same_time

// MS-DOS time: second / 2 in bits 0-4, minute 5-10, hour 11-15, day 16-20,
// month 21-24, year - 1980 in 25-31. Each field is cut to its bits.
uint32_t time_to_dos(const ArchiveTime& t);

// The fields of an MS-DOS time (remainder 0); weekday and day of year stay.
// A value that is not a valid date and time leaves the time not given.
void time_from_dos(ArchiveTime& t, uint32_t dos);

inline void clear_time(ArchiveTime& t) { t.year = 0; }

inline bool is_leap_year(uint32_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

}  // namespace mv
