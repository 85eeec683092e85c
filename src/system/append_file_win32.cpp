#include <windows.h>

#include "system/append_file.h"

namespace {

std::string SystemMessage(DWORD code) {
    switch (code) {
        case ERROR_ACCESS_DENIED:
            return "access denied (or a folder)";
        case ERROR_PATH_NOT_FOUND:
            return "the folder does not exist";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return "the disk is full";
        case ERROR_SHARING_VIOLATION:
            return "another program holds the file open";
        default:
            return "system error " + std::to_string(code);
    }
}

HANDLE Handle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// The appends' lock is one byte far beyond any end the file will have: Windows locks are
// mandatory, and a lock over the file's bytes would fail the reads of a program that follows
// the file (a log shipper) for the time of each append.
constexpr DWORD kLockOffsetHigh = 0x40000000;

OVERLAPPED LockPlace() {
    OVERLAPPED place = {};
    place.OffsetHigh = kLockOffsetHigh;
    return place;
}

// LockFileEx for the time of one append; other programs' appends wait for it.
class FileLock {
  public:
    explicit FileLock(HANDLE file) : file_(file) {
        OVERLAPPED place = LockPlace();
        error_ =
            ::LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &place) ? 0 : ::GetLastError();
    }
    ~FileLock() {
        if (error_ == 0) {
            OVERLAPPED place = LockPlace();
            ::UnlockFileEx(file_, 0, 1, 0, &place);
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    DWORD Error() const { return error_; }

  private:
    HANDLE file_;
    DWORD error_ = 0;
};

// Whether the file ends inside a line (not empty, last byte not '\n').
bool EndsInsideALine(HANDLE file, bool* inside) {
    LARGE_INTEGER size = {};
    if (!::GetFileSizeEx(file, &size))
        return false;
    *inside = false;
    if (size.QuadPart == 0)
        return true;
    const ULONGLONG last = static_cast<ULONGLONG>(size.QuadPart - 1);
    OVERLAPPED place = {};
    place.Offset = static_cast<DWORD>(last & 0xffffffffu);
    place.OffsetHigh = static_cast<DWORD>(last >> 32);
    char byte = '\n';
    DWORD got = 0;
    if (!::ReadFile(file, &byte, 1, &got, &place) || got != 1)
        return false;
    *inside = byte != '\n';
    return true;
}

}  // namespace

AppendFile::~AppendFile() {
    if (handle_ != -1)
        ::CloseHandle(Handle(handle_));
}

bool AppendFile::Open(const std::wstring& path, std::string* error) {
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of the file,
    // whoever else appends. FILE_READ_DATA: the last byte is looked at before each append.
    const HANDLE file = ::CreateFileW(path.c_str(), FILE_READ_DATA | FILE_APPEND_DATA | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = SystemMessage(::GetLastError());
        return false;
    }
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        *error = "it is a device or a pipe, not a regular file";
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return true;
}

bool AppendFile::AppendLine(const std::string& line, std::string* error) {
    const HANDLE file = Handle(handle_);
    const FileLock lock(file);
    if (lock.Error() != 0) {
        *error = "the file cannot be locked: " + SystemMessage(lock.Error());
        return false;
    }
    bool inside = false;
    if (!EndsInsideALine(file, &inside)) {
        *error = "the end of the file cannot be read: " + SystemMessage(::GetLastError());
        return false;
    }
    const std::string whole = (inside ? "\n" : "") + line + '\n';
    DWORD written = 0;
    if (!::WriteFile(file, whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr)) {
        *error = SystemMessage(::GetLastError());
        return false;
    }
    // A short write leaves part of a line; the next append ends it first.
    if (written != whole.size()) {
        *error = "only part of the record was written (disk full?)";
        return false;
    }
    if (!::FlushFileBuffers(file)) {
        *error = SystemMessage(::GetLastError());
        return false;
    }
    return true;
}
