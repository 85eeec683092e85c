// ConvertFileTime against the C library's zone database: for every quarter hour of 2019
// to 2021, in zones whose rules did not change in those years, the rules the seam reads
// for TZ must give what localtime_r gives.

#include <time.h>

#include <gtest/gtest.h>

#include "system/file_system.h"
#include "scoped_tz.h"

namespace {

constexpr std::int64_t kUnixEpochSeconds = 11644473600;

TEST(TimeZonePeer, AgreesWithTheCLibraryForEveryQuarterHourOf2019To2021) {
    const char* const zones[] = {
        "Europe/Berlin",    "America/New_York",
        "Australia/Sydney", "Pacific/Auckland",
        "Asia/Tokyo",       "Asia/Kolkata",
        "America/St_Johns", "Asia/Jerusalem",
        "Europe/Dublin",    "CET-1CEST,M3.5.0,M10.5.0/3",
    };
    const time_t first = 1546300800;  // 2019-01-01 00:00 UTC
    const time_t end = 1640995200;    // 2022-01-01 00:00 UTC
    for (const char* name : zones) {
        SCOPED_TRACE(name);
        ScopedTz tz(name);
        TimeZoneRules zone;
        ASSERT_TRUE(PlatformFileSystem().CurrentTimeZone(&zone));
        int mismatches = 0;
        for (time_t t = first; t < end && mismatches < 5; t += 15 * 60) {
            struct tm peer;
            ASSERT_NE(localtime_r(&t, &peer), nullptr);
            const std::uint64_t utc =
                static_cast<std::uint64_t>((t + kUnixEpochSeconds) * kFileTimeUnitsPerSecond);
            std::uint64_t local = 0;
            CalendarTime fields;
            ASSERT_TRUE(ConvertFileTime(utc, zone, &local, &fields));
            const std::uint64_t peerLocal = utc + peer.tm_gmtoff * kFileTimeUnitsPerSecond;
            const bool same = local == peerLocal && fields.year == peer.tm_year + 1900 &&
                              fields.month == peer.tm_mon + 1 && fields.day == peer.tm_mday &&
                              fields.hour == peer.tm_hour && fields.minute == peer.tm_min &&
                              fields.second == peer.tm_sec;
            if (!same) {
                ++mismatches;
                ADD_FAILURE() << "at Unix time " << t << ": " << fields.year << "-" << fields.month
                              << "-" << fields.day << " " << fields.hour << ":" << fields.minute
                              << ", C library offset " << peer.tm_gmtoff << " s";
            }
        }
    }
}

}  // namespace
