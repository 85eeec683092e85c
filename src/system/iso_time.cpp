/*
 * Writes instants and file times as text. IsoUtc works straight from Unix milliseconds, while the
 * two local forms go through UTC file times and ConvertFileTime with the zone the FileSystem
 * reports. They differ when that fails: IsoLocalFileTime gives an empty string, LocalClockTime
 * falls back to a clock time marked UTC.
 */
#include "system/iso_time.h"

#include <cstdio>
#include <cstdlib>

#include "system/calendar.h"
#include "system/file_time.h"

namespace {

constexpr std::int64_t kMillisecondsPerDay = 86400000;

}  // namespace

std::string IsoUtc(std::chrono::system_clock::time_point instant) {
    const std::int64_t unixMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count();
    // The quotient has to be rounded down for instants before 1970: -1 ms is day -1 with 86399999
    // ms left, hence 23:59:59.999 on 1969-12-31. Rounding toward zero would leave a negative time
    // of day.
    const std::int64_t days = FloorDiv(unixMs, kMillisecondsPerDay);
    const std::int64_t ms = unixMs - days * kMillisecondsPerDay;
    std::int64_t year = 0;
    int month = 0;
    int day = 0;
    // Unix days start at 1970-01-01, so that date's own day number is added to reach the count
    // CivilFromDays takes.
    CivilFromDays(days + DaysFromCivil(1970, 1, 1), &year, &month, &day);
    char text[40];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d.%03dZ",
                  static_cast<long long>(year), month, day, static_cast<int>(ms / 3600000),
                  static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                  static_cast<int>(ms % 1000));
    return text;
}

std::string IsoLocalFileTime(FileSystem& files, const std::wstring& path) {
    const std::unique_ptr<ReadableFile> file = files.OpenForSharedReading(path);
    std::uint64_t utc = 0;
    TimeZoneRules zone;
    std::uint64_t local = 0;
    CalendarTime fields;
    // The order matters: the file must be there before its time is asked for, and the conversion
    // needs both the time and the zone.
    if (!file || !file->LastWriteTime(&utc) || !files.CurrentTimeZone(&zone) ||
        !ConvertFileTime(utc, zone, &local, &fields)) {
        return {};
    }
    // The offset is read off the result, so it includes daylight saving: one hour ahead is
    // 36000000000 units, or 60 minutes. The casts to signed let a zone behind UTC come out
    // negative.
    const std::int64_t offset =
        (static_cast<std::int64_t>(local) - static_cast<std::int64_t>(utc)) /
        kFileTimeUnitsPerMinute;
    // Sign and size are printed apart: -210 minutes becomes '-', 03 and 30, where dividing the
    // negative number would put a minus into both fields.
    const std::int64_t size = std::llabs(offset);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", fields.year,
                  fields.month, fields.day, fields.hour, fields.minute, fields.second,
                  offset < 0 ? '-' : '+', static_cast<int>(size / 60), static_cast<int>(size % 60));
    return text;
}

std::string LocalClockTime(FileSystem& files, std::chrono::system_clock::time_point instant) {
    // File times count 100 ns units from 1601-01-01, 11644473600 s before 1970.
    const std::int64_t unixMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count();
    // Moves the start from 1970 to 1601 in milliseconds, then multiplies by 10000 units each; the
    // Unix epoch becomes 116444736000000000.
    const std::uint64_t utc =
        static_cast<std::uint64_t>(unixMs + 11644473600000LL) * (kFileTimeUnitsPerSecond / 1000);
    TimeZoneRules zone;
    std::uint64_t local = 0;
    CalendarTime fields;
    char text[24];
    if (files.CurrentTimeZone(&zone) && ConvertFileTime(utc, zone, &local, &fields)) {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", fields.hour, fields.minute,
                      fields.second);
        return text;
    }
    const std::int64_t ms = unixMs - FloorDiv(unixMs, kMillisecondsPerDay) * kMillisecondsPerDay;
    std::snprintf(text, sizeof text, "%02d:%02d:%02d UTC", static_cast<int>(ms / 3600000),
                  static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60));
    return text;
}
