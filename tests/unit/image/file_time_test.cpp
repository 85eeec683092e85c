#include "system/file_time.h"

#include <gtest/gtest.h>

#include "test_times.h"

namespace {

TimeZoneRules NoDaylightSaving(int bias) {
    TimeZoneRules zone;
    zone.bias = bias;
    zone.daylightBias = -60;  // ignored: no dates
    return zone;
}

// Daylight saving at UTC + 0 from 15 March 02:00 to 15 October 02:00, fixed dates.
TimeZoneRules FixedDateZone() {
    TimeZoneRules zone;
    zone.daylightBias = -60;
    zone.daylightDate = FixedDateRule(3, 15, 2);
    zone.standardDate = FixedDateRule(10, 15, 2);
    return zone;
}

// Daylight saving all year, as zone rules write it: from 1 January 00:00 standard time to
// 31 December 25:00 summer time, which is the next year's start ("EST5EDT,0/0,J365/25").
TimeZoneRules PermanentDaylightZone() {
    TimeZoneRules zone;
    zone.bias = 300;
    zone.daylightBias = -60;
    zone.daylightDate = FixedDateRule(1, 1, 0);
    zone.standardDate = FixedDateRule(12, 31, 25);
    return zone;
}

struct Conversion {
    const char* name;
    TimeZoneRules zone;
    std::uint64_t utc;
    const wchar_t* local;
};

TEST(ConvertFileTime, FollowsTheZoneRulesOfTheInstantsYear) {
    const TimeZoneRules europe = CentralEuropeanZone();
    const TimeZoneRules australia = EasternAustralianZone();
    const Conversion cases[] = {
        {"winter", europe, UtcFileTime(2019, 1, 15, 10, 0, 0), L"2019-01-15, 11:00:00"},
        {"summer", europe, UtcFileTime(2019, 7, 15, 10, 0, 0), L"2019-07-15, 12:00:00"},
        // 2019-03-31 02:00 standard time = 01:00 UTC; 2019-10-27 03:00 summer time = 01:00 UTC.
        {"before spring change", europe, UtcFileTime(2019, 3, 31, 0, 59, 59),
         L"2019-03-31, 01:59:59"},
        {"at spring change", europe, UtcFileTime(2019, 3, 31, 1, 0, 0), L"2019-03-31, 03:00:00"},
        {"before autumn change", europe, UtcFileTime(2019, 10, 27, 0, 59, 59),
         L"2019-10-27, 02:59:59"},
        {"at autumn change", europe, UtcFileTime(2019, 10, 27, 1, 0, 0), L"2019-10-27, 02:00:00"},
        {"leap year, fifth Sunday", europe, UtcFileTime(2020, 3, 29, 1, 0, 0),
         L"2020-03-29, 03:00:00"},
        {"day before change", europe, UtcFileTime(2020, 3, 28, 1, 0, 0), L"2020-03-28, 02:00:00"},
        // Southern zone: summer across the new year.
        {"south, new year", australia, UtcFileTime(2019, 12, 31, 13, 0, 0),
         L"2020-01-01, 00:00:00"},
        {"south, winter", australia, UtcFileTime(2019, 7, 15, 0, 0, 0), L"2019-07-15, 10:00:00"},
        // 2019-04-07 03:00 summer time = 04-06 16:00 UTC; 2019-10-06 02:00 = 10-05 16:00 UTC.
        {"south, before autumn change", australia, UtcFileTime(2019, 4, 6, 15, 59, 59),
         L"2019-04-07, 02:59:59"},
        {"south, at autumn change", australia, UtcFileTime(2019, 4, 6, 16, 0, 0),
         L"2019-04-07, 02:00:00"},
        {"south, before spring change", australia, UtcFileTime(2019, 10, 5, 15, 59, 59),
         L"2019-10-06, 01:59:59"},
        {"south, at spring change", australia, UtcFileTime(2019, 10, 5, 16, 0, 0),
         L"2019-10-06, 03:00:00"},
        // No daylight saving: the bias alone, also across a year's end.
        {"no saving, east", NoDaylightSaving(-540), UtcFileTime(2019, 7, 15, 10, 0, 0),
         L"2019-07-15, 19:00:00"},
        {"no saving, west", NoDaylightSaving(300), UtcFileTime(2019, 1, 1, 3, 0, 0),
         L"2018-12-31, 22:00:00"},
        // Fixed dates: changes at 02:00 standard (02:00 UTC) and 02:00 summer (01:00 UTC).
        {"fixed, before start", FixedDateZone(), UtcFileTime(2019, 3, 15, 1, 59, 59),
         L"2019-03-15, 01:59:59"},
        {"fixed, at start", FixedDateZone(), UtcFileTime(2019, 3, 15, 2, 0, 0),
         L"2019-03-15, 03:00:00"},
        {"fixed, before end", FixedDateZone(), UtcFileTime(2019, 10, 15, 0, 59, 59),
         L"2019-10-15, 01:59:59"},
        {"fixed, at end", FixedDateZone(), UtcFileTime(2019, 10, 15, 1, 0, 0),
         L"2019-10-15, 01:00:00"},
        // One year's end is the next one's start: no standard time in between.
        {"all year, mid-year", PermanentDaylightZone(), UtcFileTime(2019, 7, 15, 10, 0, 0),
         L"2019-07-15, 06:00:00"},
        {"all year, new year", PermanentDaylightZone(), UtcFileTime(2020, 1, 1, 5, 0, 0),
         L"2020-01-01, 01:00:00"},
        {"all year, new year's eve", PermanentDaylightZone(), UtcFileTime(2019, 12, 31, 12, 0, 0),
         L"2019-12-31, 08:00:00"},
    };
    for (const Conversion& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocalText(c.utc, c.zone), c.local);
    }
}

TEST(ConvertFileTime, GivesTheLocalCountInTheSameUnits) {
    std::uint64_t local = 0;
    CalendarTime fields;
    const std::uint64_t utc = UtcFileTime(2019, 7, 15, 10, 0, 0);
    ASSERT_TRUE(ConvertFileTime(utc, CentralEuropeanZone(), &local, &fields));
    EXPECT_EQ(local, utc + 2 * 60 * kFileTimeUnitsPerMinute);
}

TEST(ConvertFileTime, AppliesTheStandardBiasOnlyOutsideDaylightSaving) {
    TimeZoneRules zone = CentralEuropeanZone();
    zone.standardBias = -30;
    EXPECT_EQ(LocalText(UtcFileTime(2019, 1, 15, 10, 0, 0), zone), L"2019-01-15, 11:30:00");
    EXPECT_EQ(LocalText(UtcFileTime(2019, 7, 15, 10, 0, 0), zone), L"2019-07-15, 12:00:00");
    TimeZoneRules flat = NoDaylightSaving(-60);
    flat.standardBias = -30;
    EXPECT_EQ(LocalText(UtcFileTime(2019, 1, 15, 10, 0, 0), flat), L"2019-01-15, 11:00:00");
}

TEST(ConvertFileTime, RefusesRulesOutOfRangeAndTimesOutsideTheCalendar) {
    struct Broken {
        const char* name;
        TimeZoneRules zone;
        std::uint64_t utc;
    };
    const std::uint64_t summer = UtcFileTime(2019, 7, 15, 10, 0, 0);
    TimeZoneRules month13 = CentralEuropeanZone();
    month13.daylightDate.month = 13;
    TimeZoneRules week6 = CentralEuropeanZone();
    week6.standardDate.day = 6;
    TimeZoneRules weekday7 = CentralEuropeanZone();
    weekday7.daylightDate.dayOfWeek = 7;
    TimeZoneRules hour168 = CentralEuropeanZone();
    hour168.daylightDate.hour = 168;
    TimeZoneRules hugeBias = NoDaylightSaving(kMaxBiasMinutes + 1);
    const Broken cases[] = {
        {"month 13", month13, summer},
        {"sixth week", week6, summer},
        {"weekday 7", weekday7, summer},
        {"hour 168", hour168, summer},
        {"bias over a week", hugeBias, summer},
        {"before 1601 locally", NoDaylightSaving(60), 0},
        {"past the file time range", NoDaylightSaving(0), 0x8000000000000000ULL},
        {"past the range locally", NoDaylightSaving(-60), 0x7FFFFFFFFFFFFFFFULL},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t local = 42;
        CalendarTime fields;
        fields.year = 42;
        EXPECT_FALSE(ConvertFileTime(c.utc, c.zone, &local, &fields));
        EXPECT_EQ(local, 42u);
        EXPECT_EQ(fields.year, 42);
    }
}

}  // namespace
