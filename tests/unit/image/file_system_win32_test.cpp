// What only the Windows side of the seam does, checked under Wine: share mode 0 against
// another program's handle, the file time as GetFileTime gives it, a drive's root as the
// start-up directory, and ConvertFileTime against the platform's own conversion.

#include <windows.h>

#include <gtest/gtest.h>

#include "system/file_system.h"
#include "image/image_file.h"
#include "image/last_file.h"
#include "image/settings_codec.h"
#include "temp_dir.h"
#include "test_times.h"

namespace {

class ScopedHandle {
  public:
    explicit ScopedHandle(HANDLE handle) : m_handle(handle) {}
    ~ScopedHandle() {
        if (m_handle != INVALID_HANDLE_VALUE) {
            CloseHandle(m_handle);
        }
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    HANDLE Get() const { return m_handle; }

  private:
    HANDLE m_handle;
};

TEST(Win32FileSystem, AFileAnotherProgramHoldsOpenCannotBeOpened) {
    TempDir dir;
    dir.Write("image.rom", std::vector<std::uint8_t>(32, 0x5A));
    const std::wstring path = dir.Wide("image.rom");
    ImageLoadState state;
    {
        // The other program shares everything; the seam's share mode 0 still conflicts.
        ScopedHandle other(CreateFileW(path.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_NE(other.Get(), INVALID_HANDLE_VALUE);
        EXPECT_FALSE(PlatformFileSystem().OpenForReading(path));
        EXPECT_FALSE(PlatformFileSystem().CreateForWriting(path));
        EXPECT_EQ(LoadImageFile(PlatformFileSystem(), path, &state).result,
                  ImageLoadResult::kNotOpened);
        EXPECT_EQ(state.fileTime, L"--");
    }
    EXPECT_EQ(LoadImageFile(PlatformFileSystem(), path, &state).result, ImageLoadResult::kLoaded);
    EXPECT_EQ(state.ImageLength(), 32);
}

TEST(Win32FileSystem, LastWriteTimeIsTheFilesTime) {
    TempDir dir;
    dir.Write("image.rom", {1, 2, 3});
    const std::wstring path = dir.Wide("image.rom");
    const std::uint64_t written = UtcFileTime(2019, 7, 15, 10, 0, 0) + 1234567;
    {
        ScopedHandle handle(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_NE(handle.Get(), INVALID_HANDLE_VALUE);
        FILETIME time;
        time.dwLowDateTime = static_cast<DWORD>(written);
        time.dwHighDateTime = static_cast<DWORD>(written >> 32);
        ASSERT_TRUE(SetFileTime(handle.Get(), nullptr, nullptr, &time));
    }
    std::unique_ptr<ReadableFile> file = PlatformFileSystem().OpenForReading(path);
    ASSERT_TRUE(file);
    std::uint64_t utc = 0;
    ASSERT_TRUE(file->LastWriteTime(&utc));
    EXPECT_EQ(utc, written);
}

TEST(Win32FileSystem, ADrivesRootGivesADoubledSeparatorThatWorks) {
    ScopedCurrentDirectory restore;
    ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\"));
    std::wstring configPath;
    std::wstring filePath;
    LoadLastFile(PlatformFileSystem(), &configPath, &filePath);
    EXPECT_EQ(configPath, L"C:\\\\zelfw.cfg");

    SaveLastFile(PlatformFileSystem(), configPath, L"D:\\x.rom");
    std::wstring readBack;
    LoadLastFile(PlatformFileSystem(), &configPath, &readBack);
    EXPECT_EQ(readBack, L"D:\\x.rom");
    EXPECT_TRUE(DeleteFileW(L"C:\\zelfw.cfg"));
}

SYSTEMTIME ToSystemTime(const TimeZoneDate& date) {
    SYSTEMTIME time = {};
    time.wYear = date.fixedDate ? 2000 : 0;
    time.wMonth = static_cast<WORD>(date.month);
    time.wDayOfWeek = static_cast<WORD>(date.dayOfWeek);
    time.wDay = static_cast<WORD>(date.day);
    time.wHour = static_cast<WORD>(date.hour);
    time.wMinute = static_cast<WORD>(date.minute);
    time.wSecond = static_cast<WORD>(date.second);
    time.wMilliseconds = static_cast<WORD>(date.milliseconds);
    return time;
}

TIME_ZONE_INFORMATION ToPlatform(const TimeZoneRules& zone) {
    TIME_ZONE_INFORMATION info = {};
    info.Bias = zone.bias;
    info.StandardBias = zone.standardBias;
    info.DaylightBias = zone.daylightBias;
    info.StandardDate = ToSystemTime(zone.standardDate);
    info.DaylightDate = ToSystemTime(zone.daylightDate);
    return info;
}

// The platform's conversion of a UTC time under a given zone, as a file time.
std::uint64_t PlatformLocal(std::uint64_t utc, TIME_ZONE_INFORMATION& info) {
    FILETIME utcTime;
    utcTime.dwLowDateTime = static_cast<DWORD>(utc);
    utcTime.dwHighDateTime = static_cast<DWORD>(utc >> 32);
    SYSTEMTIME utcFields;
    SYSTEMTIME localFields;
    FILETIME localTime;
    if (!FileTimeToSystemTime(&utcTime, &utcFields) ||
        !SystemTimeToTzSpecificLocalTime(&info, &utcFields, &localFields) ||
        !SystemTimeToFileTime(&localFields, &localTime)) {
        return 0;
    }
    return (static_cast<std::uint64_t>(localTime.dwHighDateTime) << 32) | localTime.dwLowDateTime;
}

TEST(Win32FileSystem, ConvertFileTimeAgreesWithThePlatformEveryHourOf2019To2021) {
    TimeZoneRules current;
    ASSERT_TRUE(PlatformFileSystem().CurrentTimeZone(&current));
    TimeZoneRules noSaving;
    noSaving.bias = 300;
    TimeZoneRules fixedDates;
    fixedDates.bias = 180;
    fixedDates.daylightBias = -60;
    fixedDates.daylightDate = FixedDateRule(3, 15, 2);
    fixedDates.standardDate = FixedDateRule(10, 15, 2);
    const std::pair<const char*, TimeZoneRules> zones[] = {
        {"central European", CentralEuropeanZone()},
        {"eastern Australian", EasternAustralianZone()},
        {"no daylight saving", noSaving},
        {"fixed dates", fixedDates},
        {"the current zone", current},
    };
    const std::uint64_t hour = 60 * kFileTimeUnitsPerMinute;
    for (const auto& [name, zone] : zones) {
        SCOPED_TRACE(name);
        TIME_ZONE_INFORMATION info = ToPlatform(zone);
        int mismatches = 0;
        for (std::uint64_t utc = UtcFileTime(2019, 1, 1, 0, 0, 0);
             utc < UtcFileTime(2022, 1, 1, 0, 0, 0) && mismatches < 5; utc += hour) {
            std::uint64_t local = 0;
            CalendarTime fields;
            ASSERT_TRUE(ConvertFileTime(utc, zone, &local, &fields));
            const std::uint64_t peer = PlatformLocal(utc, info);
            if (local != peer) {
                ++mismatches;
                ADD_FAILURE() << "at UTC file time " << utc << ": ours "
                              << (static_cast<std::int64_t>(local - utc) / hour)
                              << " h, platform's " << (static_cast<std::int64_t>(peer - utc) / hour)
                              << " h";
            }
        }
    }
}

}  // namespace
