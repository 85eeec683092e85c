/*
 * Keeps each file as a shared MemoryFile under its path. Readers and writers share ownership of
 * that object, so they go on working after Remove or PutFile has taken it out of the map. Each of
 * them holds a HandleClaim, and the two open methods refuse a file whose count is above zero,
 * which stands for exclusive access. Read, size, time and write faults are looked up at each call,
 * so a test can switch them on while a file is open.
 */
#include "system/memory_file_system.h"

#include <algorithm>

namespace {

// Counts as an open handle for as long as it lives.
class HandleClaim {
  public:
    explicit HandleClaim(std::shared_ptr<MemoryFile> file) : file_(std::move(file)) {
        ++file_->openHandles;
    }
    ~HandleClaim() { --file_->openHandles; }
    // A copy would lower the count on its end without ever having raised it.
    HandleClaim(const HandleClaim&) = delete;
    HandleClaim& operator=(const HandleClaim&) = delete;
    MemoryFile& File() const { return *file_; }

  private:
    std::shared_ptr<MemoryFile> file_;
};

class MemoryReadableFile : public ReadableFile {
  public:
    explicit MemoryReadableFile(std::shared_ptr<MemoryFile> file) : claim_(std::move(file)) {}

    bool Size(std::uint64_t* size) override {
        if (claim_.File().sizeFails) {
            return false;
        }
        *size = claim_.File().contents.size();
        return true;
    }

    bool LastWriteTime(std::uint64_t* utc) override {
        if (claim_.File().timeFails) {
            return false;
        }
        *utc = claim_.File().lastWriteTime;
        return true;
    }

    bool Read(std::uint8_t* buffer, std::size_t length) override {
        const std::vector<std::uint8_t>& contents = claim_.File().contents;
        // The position is compared first because the content may have been shortened since the
        // last read, and the subtraction would then wrap. A read is all or nothing: with 10 bytes
        // and position 8, a length of 3 is refused and the position stays at 8.
        if (claim_.File().readFails || position_ > contents.size() ||
            length > contents.size() - position_) {
            return false;
        }
        std::copy_n(contents.begin() + static_cast<std::ptrdiff_t>(position_), length, buffer);
        position_ += length;
        return true;
    }

  private:
    HandleClaim claim_;
    std::size_t position_ = 0;
};

class MemoryWritableFile : public WritableFile {
  public:
    MemoryWritableFile(std::shared_ptr<MemoryFile> file, const MemoryFileSystem& owner)
        : claim_(std::move(file)), owner_(owner) {}

    bool Write(const std::uint8_t* data, std::size_t length) override {
        if (owner_.writeFails) {
            return false;
        }
        // Writing only appends; the content was emptied when the file was created for writing.
        claim_.File().contents.insert(claim_.File().contents.end(), data, data + length);
        claim_.File().lastWriteTime = owner_.now;
        return true;
    }

  private:
    HandleClaim claim_;
    // Asked at each Write for writeFails and now, so the file system must outlive its writers.
    const MemoryFileSystem& owner_;
};

}  // namespace

MemoryFile& MemoryFileSystem::PutFile(const std::wstring& path, std::vector<std::uint8_t> contents,
                                      std::uint64_t lastWriteTime) {
    auto file = std::make_shared<MemoryFile>();
    file->contents = std::move(contents);
    file->lastWriteTime = lastWriteTime;
    // A new object replaces the old one instead of changing it: open handles keep the old content,
    // and the new file starts with no faults and no handles.
    files_[path] = file;
    return *file;
}

MemoryFile* MemoryFileSystem::Find(const std::wstring& path) {
    const auto found = files_.find(path);
    // The pointer is borrowed; once the entry is removed or replaced it lasts only as long as an
    // open handle still holds the file.
    return found == files_.end() ? nullptr : found->second.get();
}

void MemoryFileSystem::Remove(const std::wstring& path) {
    files_.erase(path);
}

std::unique_ptr<ReadableFile> MemoryFileSystem::OpenForReading(const std::wstring& path) {
    const auto found = files_.find(path);
    if (found == files_.end() || found->second->locked || found->second->openHandles > 0) {
        return nullptr;
    }
    return std::make_unique<MemoryReadableFile>(found->second);
}

std::unique_ptr<WritableFile> MemoryFileSystem::CreateForWriting(const std::wstring& path) {
    if (createFails || path.empty()) {
        return nullptr;
    }
    // The lookup adds an empty entry for a new path, which is filled at once. The earlier test for
    // createFails and an empty path must come first, or a refused call would leave a null file in
    // the map.
    std::shared_ptr<MemoryFile>& file = files_[path];
    if (!file) {
        file = std::make_shared<MemoryFile>();
    } else if (file->locked || file->openHandles > 0) {
        return nullptr;
    }
    // An existing file is emptied in place, so the fault flags set on it stay in force for later
    // opens.
    file->contents.clear();
    file->lastWriteTime = now;
    return std::make_unique<MemoryWritableFile>(file, *this);
}

bool MemoryFileSystem::CurrentDirectory(std::wstring* directory) {
    if (currentDirectory.empty()) {
        return false;
    }
    *directory = currentDirectory;
    return true;
}

bool MemoryFileSystem::CurrentTimeZone(TimeZoneRules* rules) {
    if (!zoneKnown) {
        return false;
    }
    *rules = zone;
    return true;
}
