/*
 * Reads a growing file through a POSIX descriptor. Open takes the descriptor, refuses whatever is
 * not a regular file and notes device and inode from that same descriptor; Size and ReadAt go on
 * using it, so they still reach the opened file after its name has passed to another. IdentifyFile
 * looks the name up afresh, and a result unlike Identity shows that the name now leads elsewhere.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/followed_file.h"
#include "text/utf8.h"

namespace {

FileIdentity IdentityOf(const struct stat& facts) {
    return {static_cast<std::uint64_t>(facts.st_dev), static_cast<std::uint64_t>(facts.st_ino)};
}

}  // namespace

bool IdentifyFile(const std::wstring& path, FileIdentity* identity) {
    struct stat facts {};
    if (::stat(WideToUtf8(path).c_str(), &facts) != 0)
        return false;
    *identity = IdentityOf(facts);
    return true;
}

FollowedFile::~FollowedFile() {
    Close();
}

void FollowedFile::Close() {
    if (handle_ != -1)
        ::close(static_cast<int>(handle_));
    // Marked closed, so that a second Close, such as the destructor's, cannot close a number the
    // system has since given to another file.
    handle_ = -1;
}

bool FollowedFile::Open(const std::wstring& path, std::string* error) {
    Close();
    // O_NONBLOCK keeps the open from waiting for a writer when the path names a FIFO, and O_NOCTTY
    // keeps a terminal from becoming the controlling one; the S_ISREG test below then turns both
    // away.
    const int fd = ::open(WideToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    struct stat facts {};
    if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
        *error = "not a regular file";
        ::close(fd);
        return false;
    }
    handle_ = fd;
    identity_ = IdentityOf(facts);
    return true;
}

bool FollowedFile::Size(std::uint64_t* size, std::string* error) const {
    struct stat facts {};
    if (::fstat(static_cast<int>(handle_), &facts) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    *size = static_cast<std::uint64_t>(facts.st_size);
    return true;
}

bool FollowedFile::ReadAt(std::uint64_t offset, std::size_t count, std::string* bytes,
                          std::string* error) const {
    const std::size_t start = bytes->size();
    // Room for the whole count is made first and cut back at the end: with 10 bytes held, count
    // 100 and 30 read, the string ends at 40.
    bytes->resize(start + count);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t done = ::pread(static_cast<int>(handle_), &(*bytes)[start + got], count - got,
                                     static_cast<off_t>(offset + got));
        // A signal came before any byte did, so the same read is tried again.
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0) {
            *error = std::strerror(errno);
            // Bytes from earlier rounds go too: after a failure *bytes holds just what the caller
            // passed in.
            bytes->resize(start);
            return false;
        }
        if (done == 0)
            break;
        got += static_cast<std::size_t>(done);
    }
    bytes->resize(start + got);
    return true;
}
