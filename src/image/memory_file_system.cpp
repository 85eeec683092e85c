#include "image/memory_file_system.h"

#include <algorithm>

namespace {

// Counts as an open handle for as long as it lives.
class HandleClaim {
  public:
    explicit HandleClaim(std::shared_ptr<MemoryFile> file) : m_file(std::move(file)) {
        ++m_file->openHandles;
    }
    ~HandleClaim() { --m_file->openHandles; }
    HandleClaim(const HandleClaim&) = delete;
    HandleClaim& operator=(const HandleClaim&) = delete;
    MemoryFile& File() const { return *m_file; }

  private:
    std::shared_ptr<MemoryFile> m_file;
};

class MemoryReadableFile : public ReadableFile {
  public:
    explicit MemoryReadableFile(std::shared_ptr<MemoryFile> file) : m_claim(std::move(file)) {}

    bool Size(std::uint64_t* size) override {
        if (m_claim.File().sizeFails) {
            return false;
        }
        *size = m_claim.File().contents.size();
        return true;
    }

    bool LastWriteTime(std::uint64_t* utc) override {
        if (m_claim.File().timeFails) {
            return false;
        }
        *utc = m_claim.File().lastWriteTime;
        return true;
    }

    bool Read(std::uint8_t* buffer, std::size_t length) override {
        const std::vector<std::uint8_t>& contents = m_claim.File().contents;
        if (m_claim.File().readFails || m_position > contents.size() ||
            length > contents.size() - m_position) {
            return false;
        }
        std::copy_n(contents.begin() + static_cast<std::ptrdiff_t>(m_position), length, buffer);
        m_position += length;
        return true;
    }

  private:
    HandleClaim m_claim;
    std::size_t m_position = 0;
};

class MemoryWritableFile : public WritableFile {
  public:
    MemoryWritableFile(std::shared_ptr<MemoryFile> file, const MemoryFileSystem& owner)
        : m_claim(std::move(file)), m_owner(owner) {}

    bool Write(const std::uint8_t* data, std::size_t length) override {
        if (m_owner.writeFails) {
            return false;
        }
        m_claim.File().contents.insert(m_claim.File().contents.end(), data, data + length);
        m_claim.File().lastWriteTime = m_owner.now;
        return true;
    }

  private:
    HandleClaim m_claim;
    const MemoryFileSystem& m_owner;
};

}  // namespace

MemoryFile& MemoryFileSystem::PutFile(const std::wstring& path, std::vector<std::uint8_t> contents,
                                      std::uint64_t lastWriteTime) {
    auto file = std::make_shared<MemoryFile>();
    file->contents = std::move(contents);
    file->lastWriteTime = lastWriteTime;
    m_files[path] = file;
    return *file;
}

MemoryFile* MemoryFileSystem::Find(const std::wstring& path) {
    const auto found = m_files.find(path);
    return found == m_files.end() ? nullptr : found->second.get();
}

void MemoryFileSystem::Remove(const std::wstring& path) {
    m_files.erase(path);
}

std::unique_ptr<ReadableFile> MemoryFileSystem::OpenForReading(const std::wstring& path) {
    const auto found = m_files.find(path);
    if (found == m_files.end() || found->second->locked || found->second->openHandles > 0) {
        return nullptr;
    }
    return std::make_unique<MemoryReadableFile>(found->second);
}

std::unique_ptr<WritableFile> MemoryFileSystem::CreateForWriting(const std::wstring& path) {
    if (createFails || path.empty()) {
        return nullptr;
    }
    std::shared_ptr<MemoryFile>& file = m_files[path];
    if (!file) {
        file = std::make_shared<MemoryFile>();
    } else if (file->locked || file->openHandles > 0) {
        return nullptr;
    }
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
