// ArchiveTime: MS-DOS packing, the calendar fields of file times (remainder,
// weekday, day of year, leap years), local-time shifts under a fixed time
// zone, and the ordering rules for times that are not given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/archive_time.h"

namespace mv {
namespace {

// Runs a test body under a given TZ and puts the old one back.
class TimeZone {
  public:
    // Sets the variable for the whole process, so it holds for the scope of this object. The old
    // value is copied into old_ before setenv, because the string getenv returns may be changed by
    // that call. tzset then makes the C library take up the new zone, since functions such as
    // localtime_r need not read TZ again themselves.
    explicit TimeZone(const char* tz) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~TimeZone() {
        if (had_) setenv("TZ", old_.c_str(), 1); else unsetenv("TZ");
        tzset();
    }

  private:
    // Keeps a TZ that was unset apart from one set to an empty string. The destructor unsets the
    // first and puts back the second.
    bool had_ = false;
    std::string old_;
};

// Leaves weekday and day_of_year at their defaults, so results are compared with same_time, which
// ignores both. rem counts units of 100 ns: 0.123 s is 1230000.
ArchiveTime make_time(uint32_t y, uint32_t mo, uint32_t d, uint32_t h, uint32_t mi, uint32_t s,
                      uint32_t rem = 0) {
    ArchiveTime t;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    t.remainder = rem;
    return t;
}

// 2004-02-29 13:45:31.123 UTC as a file time.
constexpr uint64_t kLeapDayUtc = 127225359311230000ull;
// 2004-07-01 10:00:00 UTC.
constexpr uint64_t kSummerNoonUtc = 127331496000000000ull;

TEST(DosTime, PacksHalfSecondsAndUnpacksEvenOnes) {
    // The packed form holds seconds in steps of two: 31 is stored as 15 and comes back as 30. The
    // remainder of 5000 has no field and is lost.
    ArchiveTime t = make_time(2004, 2, 29, 13, 45, 31, 5000);
    uint32_t dos = time_to_dos(t);
    // From the lowest bit up, the fields are half seconds (5 bits), minute (6), hour (5), day (5),
    // month (4) and years since 1980 (7), so 2004 is stored as 24.
    EXPECT_EQ(dos & 0x1F, 15u);
    EXPECT_EQ((dos >> 5) & 0x3F, 45u);
    EXPECT_EQ((dos >> 11) & 0x1F, 13u);
    EXPECT_EQ((dos >> 16) & 0x1F, 29u);
    EXPECT_EQ((dos >> 21) & 0x0F, 2u);
    EXPECT_EQ(dos >> 25, 24u);
    ArchiveTime back;
    // These values show what unpacking touches: weekday and day_of_year must survive, while the
    // expected time has a remainder of 0 instead of 99.
    back.weekday = 6;
    back.day_of_year = 77;
    back.remainder = 99;
    time_from_dos(back, dos);
    EXPECT_TRUE(same_time(back, make_time(2004, 2, 29, 13, 45, 30)));
    EXPECT_EQ(back.weekday, 6u);       // left as it was
    EXPECT_EQ(back.day_of_year, 77u);
    // Years before 1980 cannot be packed; the field is cut to its 7 bits and
    // does not spill into the others.
    EXPECT_EQ(time_to_dos(make_time(1979, 12, 31, 0, 0, 0)) & 0x01FFFFFF,
              time_to_dos(make_time(1980, 12, 31, 0, 0, 0)) & 0x01FFFFFF);
}

TEST(DosTime, ValuesThatAreNoDateLeaveTheTimeNotGiven) {
    // Does no range check, so it can build bad dates whose parts still fit their bits: month 13 in
    // 4 bits, hour 24 in 5, minute 60 in 6. The last argument is in half seconds, so 30 means 60
    // seconds. The year 2107 gives 127, the largest value of 7 bits.
    auto dos = [](uint32_t y, uint32_t mo, uint32_t d, uint32_t h, uint32_t mi, uint32_t s2) {
        return s2 | mi << 5 | h << 11 | d << 16 | mo << 21 | (y - 1980) << 25;
    };
    struct Case {
        uint32_t value;
        bool given;
    } cases[] = {
        {0, false},                              // month 0, day 0
        {0xFFFFFFFFu, false},                    // month 15, 31:63:62
        {dos(2021, 13, 1, 0, 0, 0), false},
        {dos(2021, 2, 29, 0, 0, 0), false},      // not a leap year
        {dos(2021, 4, 31, 0, 0, 0), false},
        {dos(2021, 6, 0, 0, 0, 0), false},
        {dos(2021, 6, 15, 24, 0, 0), false},
        {dos(2021, 6, 15, 10, 60, 0), false},
        {dos(2021, 6, 15, 10, 20, 30), false},   // 60 seconds
        {dos(2020, 2, 29, 23, 59, 29), true},    // leap day, last second
        {dos(1980, 1, 1, 0, 0, 0), true},
        {dos(2107, 12, 31, 0, 0, 0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Starts from a valid date, so a refused value must actively set the year to 0 and not
        // merely leave the fields alone.
        ArchiveTime t = make_time(2000, 1, 1, 0, 0, 0);
        time_from_dos(t, c.value);
        EXPECT_EQ(t.year != 0, c.given);
        uint64_t ft;
        EXPECT_EQ(time_to_filetime(t, &ft), c.given);
    }
}

TEST(FileTime, FieldsOfAUtcTime) {
    TimeZone utc("UTC0");
    ArchiveTime t;
    ASSERT_TRUE(time_from_filetime(t, kLeapDayUtc));
    EXPECT_TRUE(same_time(t, make_time(2004, 2, 29, 13, 45, 31, 1230000)));
    EXPECT_EQ(t.weekday, 0u);  // a Sunday
    // Counted from 0: 31 days of January and 28 earlier days of February give 59 for 29 February.
    EXPECT_EQ(t.day_of_year, 59u);
    uint64_t ft;
    ASSERT_TRUE(time_to_filetime(t, &ft));
    EXPECT_EQ(ft, kLeapDayUtc);
    // A file time of 0 is a real date, the start of 1601, and is not treated as a time that is not
    // given.
    ASSERT_TRUE(time_from_filetime(t, 0));
    EXPECT_TRUE(same_time(t, make_time(1601, 1, 1, 0, 0, 0)));
    EXPECT_EQ(t.weekday, 1u);  // a Monday
}

TEST(FileTime, DayOfYearOfFirstMarchAndLeapYears) {
    TimeZone utc("UTC0");
    struct Case {
        uint32_t year;
        uint32_t day_of_year;  // of 1 March
    } cases[] = {{2003, 59}, {2004, 60}, {2000, 60}, {1900, 59}, {2100, 59}, {1601, 59}};
    for (const auto& c : cases) {
        uint64_t ft;
        // make_time does not fill in day_of_year, so the date goes to a file time and back to have
        // it computed. Before 1 March lie 31 + 28 = 59 days, or 60 in a leap year. 1900 and 2100
        // divide by 100 but not by 400, so they have 59; 2000 has 60.
        ASSERT_TRUE(time_to_filetime(make_time(c.year, 3, 1, 12, 0, 0), &ft)) << c.year;
        ArchiveTime t;
        ASSERT_TRUE(time_from_filetime(t, ft));
        EXPECT_EQ(t.day_of_year, c.day_of_year) << c.year;
        EXPECT_EQ(t.month, 3u);
        EXPECT_EQ(t.day, 1u);
    }
    EXPECT_TRUE(is_leap_year(2000));
    EXPECT_TRUE(is_leap_year(2004));
    EXPECT_FALSE(is_leap_year(1900));
    EXPECT_FALSE(is_leap_year(2100));
    EXPECT_FALSE(is_leap_year(2003));
}

TEST(FileTime, LocalShiftFollowsTheZoneOfThatDate) {
    // In a POSIX zone string the sign is reversed: CET-1 lies one hour east of UTC. Summer time
    // runs from the last Sunday of March to the last Sunday of October. The rule is written out in
    // full, so no named zone has to be looked up.
    TimeZone cet("CET-1CEST,M3.5.0,M10.5.0/3");
    ArchiveTime t;
    ASSERT_TRUE(time_from_filetime(t, kLeapDayUtc));  // winter: UTC+1
    EXPECT_EQ(t.hour, 14u);
    EXPECT_EQ(t.remainder, 1230000u);
    uint64_t ft;
    ASSERT_TRUE(time_to_filetime(t, &ft));
    EXPECT_EQ(ft, kLeapDayUtc);
    ASSERT_TRUE(time_to_filetime(make_time(2004, 7, 1, 12, 0, 0), &ft));  // summer: UTC+2
    EXPECT_EQ(ft, kSummerNoonUtc);
    ASSERT_TRUE(time_from_filetime(t, ft));
    EXPECT_EQ(t.hour, 12u);
    EXPECT_EQ(t.weekday, 4u);  // a Thursday
}

// Local fields to UTC agree with the C library's own conversion of the same
// fields, second for second, in a zone with daylight saving: on ordinary
// dates, beside and inside the hour skipped in spring and the hour shown
// twice in autumn, and far from today.
TEST(FileTime, LocalToUtcAgreesWithTheLibraryAcrossDaylightSavingChanges) {
    for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "CET-1CEST,M3.5.0,M10.5.0/3"}) {
        SCOPED_TRACE(zone);
        TimeZone tz(zone);
        const ArchiveTime cases[] = {
            make_time(2024, 1, 15, 12, 0, 0, 1234567),
            make_time(2024, 7, 15, 12, 0, 0),
            make_time(2024, 3, 31, 0, 59, 59),
            make_time(2024, 3, 31, 1, 59, 59),
            make_time(2024, 3, 31, 2, 0, 0),  // skipped in Berlin
            make_time(2024, 3, 31, 2, 30, 0),
            make_time(2024, 3, 31, 3, 0, 0),
            make_time(2024, 3, 30, 2, 30, 0),  // a day before the change
            make_time(2024, 4, 1, 2, 30, 0),   // a day after it
            make_time(2024, 10, 27, 1, 59, 59),
            make_time(2024, 10, 27, 2, 0, 0),  // shown twice in Berlin
            make_time(2024, 10, 27, 2, 30, 0),
            make_time(2024, 10, 27, 3, 0, 0),
            make_time(2024, 10, 26, 2, 30, 0),
            make_time(2024, 10, 28, 2, 30, 0),
            make_time(2024, 3, 10, 2, 30, 0),  // skipped in New York
            make_time(2024, 11, 3, 1, 30, 0),  // shown twice in New York
            make_time(2024, 4, 7, 1, 45, 0),   // Lord Howe: half an hour shown twice
            make_time(2024, 10, 6, 2, 15, 0),  // Lord Howe: half an hour skipped
            make_time(1970, 1, 1, 0, 30, 0),
            make_time(1969, 12, 31, 23, 59, 59),
            make_time(1980, 1, 1, 0, 0, 0),
            make_time(1601, 1, 2, 0, 0, 0),
            make_time(2038, 1, 19, 3, 14, 8),
            make_time(2100, 6, 30, 23, 59, 59),
        };
        for (const ArchiveTime& t : cases) {
            SCOPED_TRACE(std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day) + " " +
                         std::to_string(t.hour) + ":" + std::to_string(t.minute));
            uint64_t ft = 0;
            bool ok = time_to_filetime(t, &ft);
            struct tm fields = {};
            fields.tm_year = static_cast<int>(t.year) - 1900;
            fields.tm_mon = static_cast<int>(t.month) - 1;
            fields.tm_mday = static_cast<int>(t.day);
            fields.tm_hour = static_cast<int>(t.hour);
            fields.tm_min = static_cast<int>(t.minute);
            fields.tm_sec = static_cast<int>(t.second);
            fields.tm_isdst = -1;
            time_t expected = mktime(&fields);
            ASSERT_TRUE(ok);
            EXPECT_EQ(static_cast<int64_t>(ft / 10000000) - 11644473600ll, static_cast<int64_t>(expected));
            EXPECT_EQ(ft % 10000000, t.remainder);
        }
    }
}

TEST(FileTime, InvalidFieldsGiveNoFileTime) {
    TimeZone utc("UTC0");
    // Starts at 1 so that the 0 stored on failure can be seen.
    uint64_t ft = 1;
    EXPECT_FALSE(time_to_filetime(ArchiveTime{}, &ft));
    EXPECT_EQ(ft, 0u);
    ArchiveTime bad[] = {
        make_time(2003, 2, 29, 0, 0, 0), make_time(2004, 13, 1, 0, 0, 0), make_time(2004, 0, 1, 0, 0, 0),
        make_time(2004, 1, 0, 0, 0, 0),  make_time(2004, 1, 1, 24, 0, 0), make_time(1980, 1, 1, 0, 0, 62),
        make_time(1600, 12, 31, 0, 0, 0),
    };
    for (const ArchiveTime& t : bad) EXPECT_FALSE(time_to_filetime(t, &ft)) << t.year << "-" << t.month;
    ArchiveTime t = make_time(2004, 1, 1, 0, 0, 0);
    // With the top bit set the value is refused, and the valid date already in t is cleared to
    // year 0.
    EXPECT_FALSE(time_from_filetime(t, 0x8000000000000000ull));
    EXPECT_EQ(t.year, 0u);
}

TEST(FileTime, EndOfTheCalendarUnderAZoneEastOfUtc) {
    // The local shift must not carry the largest file times past the end.
    TimeZone cet("CET-1CEST,M3.5.0,M10.5.0/3");
    ArchiveTime t = make_time(2004, 1, 1, 0, 0, 0);
    // Only 14 units remain below 2^63 here, while the one-hour shift adds 36000000000.
    EXPECT_FALSE(time_from_filetime(t, 0x7FFFFFFFFFFFFFF1ull));
    EXPECT_EQ(t.year, 0u);
    // Leaves 2^48 units, about 325 days, before the end, so the shift fits and the round trip is
    // exact.
    ASSERT_TRUE(time_from_filetime(t, 0x7FFF000000000000ull));
    EXPECT_EQ(t.year, 30827u);
    uint64_t ft;
    EXPECT_TRUE(time_to_filetime(t, &ft));
    EXPECT_EQ(ft, 0x7FFF000000000000ull);
    // The fields stop at year 30827, although 2^63 units would reach into 30828.
    EXPECT_FALSE(time_to_filetime(make_time(30828, 1, 1, 0, 0, 0), &ft));
}

TEST(Compare, NotGivenTimesAreOldest) {
    TimeZone utc("UTC0");
    ArchiveTime given = make_time(2004, 2, 29, 13, 45, 31);
    // Later by a single unit of 100 ns, the smallest step the ordering has to tell apart.
    ArchiveTime later = make_time(2004, 2, 29, 13, 45, 31, 1);
    ArchiveTime none;
    EXPECT_EQ(time_value(none), 0u);
    EXPECT_FALSE(is_newer(none, given));
    EXPECT_TRUE(is_newer(given, none));
    EXPECT_TRUE(is_newer(later, given));
    EXPECT_FALSE(is_newer(given, later));
    EXPECT_TRUE(is_not_older(given, given));
    EXPECT_FALSE(is_not_older(given, later));
    ArchiveTime other_weekday = given;
    other_weekday.weekday = 3;  // equality ignores weekday and day of year
    other_weekday.day_of_year = 100;
    EXPECT_TRUE(same_time(given, other_weekday));
    clear_time(given);
    EXPECT_EQ(time_value(given), 0u);
}

}  // namespace
}  // namespace mv
