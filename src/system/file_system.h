#pragma once
// The seam to the platform's files, current directory and time-zone rules. One
// implementation per platform (file_system_win32.cpp, file_system_posix.cpp) and an
// in-memory one for tests (memory_file_system.h). Every call answers success or failure;
// nothing throws.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "system/file_time.h"

// An open file. Destroying it closes the file.
class ReadableFile {
  public:
    virtual ~ReadableFile() = default;
    virtual bool Size(std::uint64_t* size) = 0;
    // In 100-nanosecond units since 1601-01-01 00:00 UTC.
    virtual bool LastWriteTime(std::uint64_t* utc) = 0;
    // Reads exactly length bytes from the current position; false when fewer could be read.
    virtual bool Read(std::uint8_t* buffer, std::size_t length) = 0;
};

// A file open for writing. Destroying it closes the file.
class WritableFile {
  public:
    virtual ~WritableFile() = default;
    // Writes all length bytes; false when that failed.
    virtual bool Write(const std::uint8_t* data, std::size_t length) = 0;
};

// Room the platform gives the current directory, terminating zero included.
constexpr std::size_t kCurrentDirectoryCapacity = 256;

class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // Opens an existing regular file for reading without sharing: fails while anyone else
    // holds it open, and nobody else can open it until it is closed (on Windows share mode
    // 0). Null when the file cannot be opened (empty path, missing, held open, no access).
    virtual std::unique_ptr<ReadableFile> OpenForReading(const std::wstring& path) = 0;
    // The same with others allowed to read the file too (on Windows FILE_SHARE_READ): fails
    // only while someone holds it without sharing. The in-memory file system has no sharing.
    virtual std::unique_ptr<ReadableFile> OpenForSharedReading(const std::wstring& path) {
        return OpenForReading(path);
    }
    // Creates the file, or truncates an existing one, for writing without sharing. Null
    // when that is not possible.
    virtual std::unique_ptr<WritableFile> CreateForWriting(const std::wstring& path) = 0;
    // The process's current directory as the platform reports it. False when it does not
    // fit in kCurrentDirectoryCapacity characters (UTF-16 units) with its terminating zero.
    virtual bool CurrentDirectory(std::wstring* directory) = 0;
    // The rules of the zone the process runs in now.
    virtual bool CurrentTimeZone(TimeZoneRules* zone) = 0;
};

// The real files of the platform. Paths are the platform's wide paths; on POSIX systems a
// backslash counts as a path separator, like a slash, so "dir" + "\name" names a file in
// dir there too.
FileSystem& PlatformFileSystem();
