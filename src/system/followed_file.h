#pragma once
// A file read while another program appends to it: opened so that the writer may go on
// writing, renaming or deleting it (Windows: every share mode), read at any offset, and known
// by its identity on the disk (device and inode; Windows: volume serial and file index), so
// that a file replaced under the same name is told apart from the one that was there.

#include <cstdint>
#include <string>

struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;

    bool operator==(const FileIdentity& other) const {
        return volume == other.volume && index == other.index;
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// The identity of the file path names now; false when it cannot be opened (missing).
bool IdentifyFile(const std::wstring& path, FileIdentity* identity);

class FollowedFile {
  public:
    FollowedFile() = default;
    ~FollowedFile();
    FollowedFile(const FollowedFile&) = delete;
    FollowedFile& operator=(const FollowedFile&) = delete;

    // Opens path for reading (closing what was open). False with a one-line *error.
    bool Open(const std::wstring& path, std::string* error);
    bool IsOpen() const { return handle_ != -1; }
    void Close();
    // REQUIRES: open.
    const FileIdentity& Identity() const { return identity_; }
    // Its size now; false with *error when it cannot be had.
    bool Size(std::uint64_t* size, std::string* error) const;
    // Up to count bytes from offset appended to *bytes (fewer at the end). False with *error.
    bool ReadAt(std::uint64_t offset, std::size_t count, std::string* bytes,
                std::string* error) const;

  private:
    std::intptr_t handle_ = -1;
    FileIdentity identity_;
};
