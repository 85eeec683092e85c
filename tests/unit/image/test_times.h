#pragma once
// Times and zones the image tests share.

#include <cstdint>
#include <string>

#include "system/calendar.h"
#include "system/file_time.h"
#include "image/image_texts.h"

// The UTC file time of a calendar date and time.
inline std::uint64_t UtcFileTime(int year, int month, int day, int hour, int minute, int second) {
    const std::int64_t seconds =
        DaysFromCivil(year, month, day) * 86400 + (hour * 60 + minute) * 60 + second;
    return static_cast<std::uint64_t>(seconds * kFileTimeUnitsPerSecond);
}

inline TimeZoneDate WeekdayRule(int month, int week, int dayOfWeek, int hour) {
    TimeZoneDate date;
    date.month = month;
    date.day = week;
    date.dayOfWeek = dayOfWeek;
    date.hour = hour;
    return date;
}

inline TimeZoneDate FixedDateRule(int month, int day, int hour) {
    TimeZoneDate date;
    date.fixedDate = true;
    date.month = month;
    date.day = day;
    date.hour = hour;
    return date;
}

// One hour east of UTC, daylight saving from the last Sunday of March (02:00) to the last
// Sunday of October (03:00).
inline TimeZoneRules CentralEuropeanZone() {
    TimeZoneRules zone;
    zone.bias = -60;
    zone.daylightBias = -60;
    zone.daylightDate = WeekdayRule(3, 5, 0, 2);
    zone.standardDate = WeekdayRule(10, 5, 0, 3);
    return zone;
}

// Ten hours east of UTC, daylight saving from the first Sunday of October (02:00) to the
// first Sunday of April (03:00): across the new year.
inline TimeZoneRules EasternAustralianZone() {
    TimeZoneRules zone;
    zone.bias = -600;
    zone.daylightBias = -60;
    zone.daylightDate = WeekdayRule(10, 1, 0, 2);
    zone.standardDate = WeekdayRule(4, 1, 0, 3);
    return zone;
}

inline std::wstring LocalText(std::uint64_t utc, const TimeZoneRules& zone) {
    std::uint64_t local = 0;
    CalendarTime fields;
    return ConvertFileTime(utc, zone, &local, &fields) ? FileTimeText(fields) : L"(failed)";
}
