#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/file_lock.h"
#include "text/utf8.h"

FileLock::~FileLock() {
    Release();
}

void FileLock::Release() {
    if (handle_ != -1)
        ::close(static_cast<int>(handle_));  // frees the flock with its open file description
    handle_ = -1;
}

FileLockOutcome FileLock::TryHold(const std::wstring& path, std::string* error) {
    Release();
    const int fd = ::open(WideToUtf8(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        *error = std::strerror(errno);
        return FileLockOutcome::kFailed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        ::close(fd);
        if (code == EWOULDBLOCK)
            return FileLockOutcome::kHeldElsewhere;
        *error = std::strerror(code);
        return FileLockOutcome::kFailed;
    }
    handle_ = fd;
    return FileLockOutcome::kHeld;
}
