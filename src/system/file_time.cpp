#include "system/file_time.h"

#include <cstdlib>
#include <limits>

#include "system/calendar.h"

namespace {

constexpr std::int64_t kFileTimeUnitsPerDay = 24 * 60 * 60 * kFileTimeUnitsPerSecond;
// The daylight-saving decision works in milliseconds: the rules' resolution, and far from
// overflow for every year a file time can reach.
constexpr std::int64_t kMillisecondsPerMinute = 60 * 1000;
constexpr std::int64_t kMillisecondsPerDay = 24 * 60 * kMillisecondsPerMinute;
constexpr std::int64_t kFileTimeUnitsPerMillisecond = 10000;
constexpr std::int64_t kMaxFileTime = std::numeric_limits<std::int64_t>::max();

bool ValidBias(int minutes) {
    return std::abs(minutes) <= kMaxBiasMinutes;
}

bool ValidDate(const TimeZoneDate& date) {
    if (date.month < 1 || date.month > 12) {
        return false;
    }
    const bool validDay = date.fixedDate ? date.day >= 1 && date.day <= 31
                                         : date.day >= 1 && date.day <= 5 && date.dayOfWeek >= 0 &&
                                               date.dayOfWeek <= 6;
    return validDay && date.hour >= -167 && date.hour <= 167 && date.minute >= 0 &&
           date.minute <= 59 && date.second >= 0 && date.second <= 59 && date.milliseconds >= 0 &&
           date.milliseconds <= 999;
}

bool HasDaylightSaving(const TimeZoneRules& zone) {
    return zone.standardDate.month != 0 && zone.daylightDate.month != 0;
}

bool ValidRules(const TimeZoneRules& zone) {
    if (!ValidBias(zone.bias) || !ValidBias(zone.standardBias) || !ValidBias(zone.daylightBias)) {
        return false;
    }
    return !HasDaylightSaving(zone) ||
           (ValidDate(zone.standardDate) && ValidDate(zone.daylightDate));
}

// Local milliseconds since 1601 at which the change happens in the given year.
std::int64_t ChangeInYear(const TimeZoneDate& date, std::int64_t year) {
    int day = date.day;
    if (!date.fixedDate) {
        const std::int64_t firstOfMonth = DaysFromCivil(year, date.month, 1);
        const int firstMatch = (date.dayOfWeek - WeekdayFromDays(firstOfMonth) + 7) % 7 + 1;
        day = firstMatch + 7 * (date.day - 1);
        if (day > DaysInMonth(year, date.month)) {
            day -= 7;  // "the fifth" means the last
        }
    }
    const std::int64_t timeOfDay =
        ((date.hour * 60LL + date.minute) * 60 + date.second) * 1000 + date.milliseconds;
    return DaysFromCivil(year, date.month, day) * kMillisecondsPerDay + timeOfDay;
}

// The zone is in daylight time when the latest change at or before the instant is the
// change to daylight time. The changes of the neighbouring years are looked at too, so
// periods across the new year and changes near it come out right.
bool InDaylightSaving(std::int64_t utcMs, const TimeZoneRules& zone) {
    const std::int64_t standardOffset = (zone.bias + zone.standardBias) * kMillisecondsPerMinute;
    const std::int64_t daylightOffset = (zone.bias + zone.daylightBias) * kMillisecondsPerMinute;
    std::int64_t year = 0;
    int month = 0;
    int day = 0;
    CivilFromDays(FloorDiv(utcMs - standardOffset, kMillisecondsPerDay), &year, &month, &day);

    bool daylight = false;
    std::int64_t latest = std::numeric_limits<std::int64_t>::min();
    std::int64_t latestYear = std::numeric_limits<std::int64_t>::min();
    for (std::int64_t y = year - 1; y <= year + 1; ++y) {
        const std::int64_t toDaylight = ChangeInYear(zone.daylightDate, y) + standardOffset;
        const std::int64_t toStandard = ChangeInYear(zone.standardDate, y) + daylightOffset;
        // On a tie a later year's change wins: a period that ends where the next one starts
        // (daylight time all year) goes on. Within one year standard time wins: a period
        // that ends where it starts is empty.
        if (toDaylight <= utcMs &&
            (toDaylight > latest || (toDaylight == latest && y > latestYear))) {
            latest = toDaylight;
            latestYear = y;
            daylight = true;
        }
        if (toStandard <= utcMs && toStandard >= latest) {
            latest = toStandard;
            latestYear = y;
            daylight = false;
        }
    }
    return daylight;
}

}  // namespace

bool FileTimeToCalendar(std::uint64_t fileTime, CalendarTime* fields) {
    if (fileTime > static_cast<std::uint64_t>(kMaxFileTime)) {
        return false;
    }
    const std::int64_t value = static_cast<std::int64_t>(fileTime);
    std::int64_t year = 0;
    CalendarTime result;
    CivilFromDays(value / kFileTimeUnitsPerDay, &year, &result.month, &result.day);
    result.year = static_cast<int>(year);
    const std::int64_t secondOfDay = value % kFileTimeUnitsPerDay / kFileTimeUnitsPerSecond;
    result.hour = static_cast<int>(secondOfDay / 3600);
    result.minute = static_cast<int>(secondOfDay / 60 % 60);
    result.second = static_cast<int>(secondOfDay % 60);
    *fields = result;
    return true;
}

bool ConvertFileTime(std::uint64_t utc, const TimeZoneRules& zone, std::uint64_t* local,
                     CalendarTime* fields) {
    if (utc > static_cast<std::uint64_t>(kMaxFileTime) || !ValidRules(zone)) {
        return false;
    }
    const std::int64_t utcValue = static_cast<std::int64_t>(utc);
    std::int64_t bias = zone.bias;
    if (HasDaylightSaving(zone)) {
        const bool daylight = InDaylightSaving(utcValue / kFileTimeUnitsPerMillisecond, zone);
        bias += daylight ? zone.daylightBias : zone.standardBias;
    }
    const std::int64_t offset = bias * kFileTimeUnitsPerMinute;
    if ((offset > 0 && utcValue < offset) || (offset < 0 && utcValue > kMaxFileTime + offset)) {
        return false;
    }
    const std::uint64_t localValue = static_cast<std::uint64_t>(utcValue - offset);
    CalendarTime localFields;
    if (!FileTimeToCalendar(localValue, &localFields)) {
        return false;
    }
    *local = localValue;
    *fields = localFields;
    return true;
}
