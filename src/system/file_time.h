#pragma once
// File times and their conversion to local time under a zone's daylight-saving rules.
// A file time counts 100-nanosecond units since 1601-01-01 00:00 (UTC or local).

#include <cstdint>

constexpr std::int64_t kFileTimeUnitsPerSecond = 10000000;
constexpr std::int64_t kFileTimeUnitsPerMinute = 60 * kFileTimeUnitsPerSecond;

struct CalendarTime {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// When a zone changes between standard and daylight time, shaped like the SYSTEMTIME
// dates of the platform's TIME_ZONE_INFORMATION.
struct TimeZoneDate {
    // false: the day-th dayOfWeek of the month, day 1..5 with 5 meaning the last one
    // (platform: wYear == 0); true: the fixed date month/day, in every year.
    bool fixedDate = false;
    int month = 0;      // 1..12; 0 in either date: the zone has no daylight saving
    int dayOfWeek = 0;  // 0 = Sunday ... 6 = Saturday
    int day = 0;
    // Local time of the change on that day. Hours may run from -167 to 167 (POSIX rules
    // allow changes before or after the named day, e.g. "M3.4.4/26").
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0;
};

// A zone's rules, shaped like the platform's TIME_ZONE_INFORMATION. All biases are in
// minutes with UTC = local time + bias.
struct TimeZoneRules {
    int bias = 0;
    int standardBias = 0;       // added to bias outside the daylight-saving period (zones with one)
    int daylightBias = 0;       // added to bias inside it; usually -60
    TimeZoneDate standardDate;  // change to standard time, in local daylight time
    TimeZoneDate daylightDate;  // change to daylight time, in local standard time
};

// Largest accepted |bias|, |standardBias|, |daylightBias|: one week.
constexpr int kMaxBiasMinutes = 7 * 24 * 60;

// Calendar fields of a file time. False above 0x7FFFFFFFFFFFFFFF (the platform's limit,
// year 30828).
bool FileTimeToCalendar(std::uint64_t fileTime, CalendarTime* fields);

// UTC file time to local file time and its calendar fields under the zone's rules for the
// instant's year. False (outputs untouched) for rules out of range or a local time outside
// 1601-01-01 .. year 30828.
bool ConvertFileTime(std::uint64_t utc, const TimeZoneRules& zone, std::uint64_t* local,
                     CalendarTime* fields);
