// Files, current directory and time zone through the Windows API.

#include <windows.h>

#include "system/file_system.h"

namespace {

// Owns a file handle and closes it.
class ScopedHandle {
  public:
    explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
    ~ScopedHandle() {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    HANDLE Get() const { return handle_; }

  private:
    const HANDLE handle_;
};

// ReadFile and WriteFile move at most a DWORD at a time.
constexpr std::size_t kMaxChunk = 1u << 30;

class Win32ReadableFile : public ReadableFile {
  public:
    explicit Win32ReadableFile(HANDLE handle) : handle_(handle) {}

    bool Size(std::uint64_t* size) override {
        LARGE_INTEGER value;
        if (!GetFileSizeEx(handle_.Get(), &value) || value.QuadPart < 0) {
            return false;
        }
        *size = static_cast<std::uint64_t>(value.QuadPart);
        return true;
    }

    bool LastWriteTime(std::uint64_t* utc) override {
        FILETIME written;
        if (!GetFileTime(handle_.Get(), nullptr, nullptr, &written)) {
            return false;
        }
        *utc = (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
        return true;
    }

    bool Read(std::uint8_t* buffer, std::size_t length) override {
        while (length > 0) {
            const DWORD wanted = static_cast<DWORD>(length < kMaxChunk ? length : kMaxChunk);
            DWORD got = 0;
            if (!ReadFile(handle_.Get(), buffer, wanted, &got, nullptr) || got == 0) {
                return false;
            }
            buffer += got;
            length -= got;
        }
        return true;
    }

  private:
    ScopedHandle handle_;
};

class Win32WritableFile : public WritableFile {
  public:
    explicit Win32WritableFile(HANDLE handle) : handle_(handle) {}

    bool Write(const std::uint8_t* data, std::size_t length) override {
        while (length > 0) {
            const DWORD wanted = static_cast<DWORD>(length < kMaxChunk ? length : kMaxChunk);
            DWORD done = 0;
            if (!WriteFile(handle_.Get(), data, wanted, &done, nullptr) || done == 0) {
                return false;
            }
            data += done;
            length -= done;
        }
        return true;
    }

  private:
    ScopedHandle handle_;
};

// A path with a zero in it would name another file once passed as a C string.
bool UsablePath(const std::wstring& path) {
    return !path.empty() && path.find(L'\0') == std::wstring::npos;
}

TimeZoneDate FromSystemTime(const SYSTEMTIME& time) {
    TimeZoneDate date;
    date.fixedDate = time.wYear != 0;
    date.month = time.wMonth;
    date.dayOfWeek = time.wDayOfWeek;
    date.day = time.wDay;
    date.hour = time.wHour;
    date.minute = time.wMinute;
    date.second = time.wSecond;
    date.milliseconds = time.wMilliseconds;
    return date;
}

class Win32FileSystem : public FileSystem {
  public:
    std::unique_ptr<ReadableFile> OpenForReading(const std::wstring& path) override {
        if (!UsablePath(path)) {
            return nullptr;
        }
        const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return nullptr;
        }
        return std::make_unique<Win32ReadableFile>(handle);
    }

    std::unique_ptr<ReadableFile> OpenForSharedReading(const std::wstring& path) override {
        if (!UsablePath(path)) {
            return nullptr;
        }
        const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return nullptr;
        }
        return std::make_unique<Win32ReadableFile>(handle);
    }

    std::unique_ptr<WritableFile> CreateForWriting(const std::wstring& path) override {
        if (!UsablePath(path)) {
            return nullptr;
        }
        const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return nullptr;
        }
        return std::make_unique<Win32WritableFile>(handle);
    }

    bool CurrentDirectory(std::wstring* directory) override {
        wchar_t buffer[kCurrentDirectoryCapacity];
        // Too small a buffer gives the size needed, terminating zero included.
        const DWORD length = GetCurrentDirectoryW(kCurrentDirectoryCapacity, buffer);
        if (length == 0 || length >= kCurrentDirectoryCapacity) {
            return false;
        }
        directory->assign(buffer, length);
        return true;
    }

    bool CurrentTimeZone(TimeZoneRules* zone) override {
        TIME_ZONE_INFORMATION info;
        if (GetTimeZoneInformation(&info) == TIME_ZONE_ID_INVALID) {
            return false;
        }
        zone->bias = info.Bias;
        zone->standardBias = info.StandardBias;
        zone->daylightBias = info.DaylightBias;
        zone->standardDate = FromSystemTime(info.StandardDate);
        zone->daylightDate = FromSystemTime(info.DaylightDate);
        return true;
    }
};

}  // namespace

FileSystem& PlatformFileSystem() {
    static Win32FileSystem fileSystem;
    return fileSystem;
}
