#pragma once
// A FileSystem held in memory, for tests and fuzzing: files with their content and time,
// a settable current directory and zone, and faults to inject.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "system/file_system.h"

struct MemoryFile {
    std::vector<std::uint8_t> contents;
    std::uint64_t lastWriteTime = 0;  // UTC file time
    // Faults: cannot be opened (held by another program, no access); its size, its time
    // or its content cannot be read once open.
    bool locked = false;
    bool sizeFails = false;
    bool timeFails = false;
    bool readFails = false;
    int openHandles = 0;
};

class MemoryFileSystem : public FileSystem {
  public:
    // Adds or replaces a file.
    MemoryFile& PutFile(const std::wstring& path, std::vector<std::uint8_t> contents,
                        std::uint64_t lastWriteTime = 0);
    // Null when there is no such file.
    MemoryFile* Find(const std::wstring& path);
    void Remove(const std::wstring& path);

    std::unique_ptr<ReadableFile> OpenForReading(const std::wstring& path) override;
    std::unique_ptr<WritableFile> CreateForWriting(const std::wstring& path) override;
    bool CurrentDirectory(std::wstring* directory) override;
    bool CurrentTimeZone(TimeZoneRules* zone) override;

    // Empty: the current directory does not fit the platform's room.
    std::wstring currentDirectory = L"C:\\work";
    TimeZoneRules zone;
    bool zoneKnown = true;
    bool createFails = false;
    bool writeFails = false;
    // The time a file created or written gets.
    std::uint64_t now = 0;

  private:
    std::map<std::wstring, std::shared_ptr<MemoryFile>> files_;
};
