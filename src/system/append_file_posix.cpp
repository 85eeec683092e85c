#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "system/append_file.h"
#include "text/utf8.h"

namespace {

// flock() for the time of one append; other programs' appends wait for it.
class FileLock {
  public:
    explicit FileLock(int fd) : fd_(fd) {
        int result = 0;
        do {
            result = ::flock(fd_, LOCK_EX);
        } while (result != 0 && errno == EINTR);
        error_ = result == 0 ? 0 : errno;
    }
    ~FileLock() {
        if (error_ == 0)
            ::flock(fd_, LOCK_UN);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    int Error() const { return error_; }

  private:
    int fd_;
    int error_ = 0;
};

// Whether the file ends inside a line (not empty, last byte not '\n').
bool EndsInsideALine(int fd, bool* inside) {
    struct stat status = {};
    if (::fstat(fd, &status) != 0)
        return false;
    *inside = false;
    if (status.st_size == 0)
        return true;
    char last = '\n';
    ssize_t got = 0;
    do {
        got = ::pread(fd, &last, 1, status.st_size - 1);
    } while (got < 0 && errno == EINTR);
    if (got != 1)
        return false;
    *inside = last != '\n';
    return true;
}

}  // namespace

AppendFile::~AppendFile() {
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
}

bool AppendFile::Open(const std::wstring& path, std::string* error) {
    // O_NONBLOCK: a FIFO without a reader fails the open instead of blocking it; it is
    // refused below in any case, and a regular file ignores the flag.
    const int fd = ::open(WideToUtf8(path).c_str(),
                          O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) {
        *error =
            errno == ENXIO ? "it is a FIFO or a device, not a regular file" : std::strerror(errno);
        return false;
    }
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        *error = S_ISDIR(status.st_mode) ? "it is a folder" : "it is not a regular file";
        return false;
    }
    handle_ = fd;
    return true;
}

bool AppendFile::AppendLine(const std::string& line, std::string* error) {
    const int fd = static_cast<int>(handle_);
    const FileLock lock(fd);
    if (lock.Error() != 0) {
        *error = std::string("the file cannot be locked: ") + std::strerror(lock.Error());
        return false;
    }
    bool inside = false;
    if (!EndsInsideALine(fd, &inside)) {
        *error = std::string("the end of the file cannot be read: ") + std::strerror(errno);
        return false;
    }
    const std::string whole = (inside ? "\n" : "") + line + '\n';
    ssize_t written = 0;
    do {
        written = ::write(fd, whole.data(), whole.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        *error = std::strerror(errno);
        return false;
    }
    // A short write leaves part of a line (a full disk); writing the rest later could put
    // another program's line in between, so it counts as failed. The next append, here or
    // elsewhere, ends the fragment's line first.
    if (static_cast<std::size_t>(written) != whole.size()) {
        *error = "only part of the record was written (disk full?)";
        return false;
    }
    if (::fsync(fd) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    return true;
}
