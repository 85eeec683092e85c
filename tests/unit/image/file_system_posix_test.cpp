// What only the POSIX side of the seam does: file times from the file's status, and the
// zone rules from TZ or the zone files.

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "system/file_system.h"
#include "scoped_tz.h"
#include "temp_dir.h"
#include "test_times.h"

namespace {

TEST(PosixFileSystem, LastWriteTimeIsTheFilesModificationTime) {
    TempDir dir;
    const std::filesystem::path path = dir.Write("image.rom", {1, 2, 3});
    struct TimeCase {
        time_t seconds;
        long nanoseconds;
        std::uint64_t utc;
    };
    const TimeCase cases[] = {
        {1547546400, 0, UtcFileTime(2019, 1, 15, 10, 0, 0)},
        {1547546400, 123456789, UtcFileTime(2019, 1, 15, 10, 0, 0) + 1234567},
        {0, 0, UtcFileTime(1970, 1, 1, 0, 0, 0)},
        {-86400, 0, UtcFileTime(1969, 12, 31, 0, 0, 0)},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.seconds);
        const struct timespec times[2] = {{c.seconds, c.nanoseconds}, {c.seconds, c.nanoseconds}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        std::unique_ptr<ReadableFile> file = PlatformFileSystem().OpenForReading(path.wstring());
        ASSERT_TRUE(file);
        std::uint64_t utc = 0;
        ASSERT_TRUE(file->LastWriteTime(&utc));
        EXPECT_EQ(utc, c.utc);
    }
}

TEST(PosixFileSystem, BackslashesSeparateLikeSlashes) {
    TempDir dir;
    std::filesystem::create_directory(dir.Path() / "sub");
    dir.Write("sub/image.rom", {1, 2, 3});
    EXPECT_TRUE(PlatformFileSystem().OpenForReading(dir.Path().wstring() + L"\\sub\\image.rom"));
}

TEST(PosixFileSystem, ReadsTheZoneAsTheCLibraryDoes) {
    const TimeZoneRules berlinRule = CentralEuropeanZone();
    struct ZoneCase {
        const char* tz;
        int bias;
        int daylightMonth;
    };
    const ZoneCase cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", -60, 3},
        {"Europe/Berlin", -60, 3},
        {":Europe/Berlin", -60, 3},
        {"/usr/share/zoneinfo/Australia/Sydney", -600, 10},
        {"Asia/Tokyo", -540, 0},
        {"", 0, 0},                 // empty: UTC
        {"Nowhere/Invalid", 0, 0},  // neither file nor rule: UTC
    };
    for (const ZoneCase& c : cases) {
        SCOPED_TRACE(c.tz);
        ScopedTz tz(c.tz);
        TimeZoneRules zone;
        zone.bias = 12345;
        ASSERT_TRUE(PlatformFileSystem().CurrentTimeZone(&zone));
        EXPECT_EQ(zone.bias, c.bias);
        EXPECT_EQ(zone.daylightDate.month, c.daylightMonth);
    }
    ScopedTz berlin("Europe/Berlin");
    TimeZoneRules zone;
    ASSERT_TRUE(PlatformFileSystem().CurrentTimeZone(&zone));
    EXPECT_EQ(zone.daylightDate.day, berlinRule.daylightDate.day);
    EXPECT_EQ(zone.standardDate.hour, berlinRule.standardDate.hour);
}

TEST(PosixFileSystem, AZoneFileWithoutARuleLeavesTheZoneUnknown) {
    TempDir dir;
    dir.Write("Old", {'T', 'Z', 'i', 'f', 0, 0, 0, 0, '\n', 'U', 'T', 'C', '0', '\n'});
    dir.Write("Bad", {'T', 'Z', 'i', 'f', '2', 0, 0, 0, '\n', 'X', '\n'});
    ScopedTz tz((dir.Path() / "Old").c_str());
    TimeZoneRules zone;
    EXPECT_FALSE(PlatformFileSystem().CurrentTimeZone(&zone));
    ScopedTz bad((dir.Path() / "Bad").c_str());
    EXPECT_FALSE(PlatformFileSystem().CurrentTimeZone(&zone));
}

}  // namespace
