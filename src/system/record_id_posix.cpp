/*
 * Fills the caller's buffer from the kernel's random device, reading on until every requested byte
 * is there.
 */
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "system/record_id.h"

bool SystemRandomBytes(unsigned char* bytes, std::size_t count) {
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(fd, bytes + done, count - done);
        // A signal cut the read short before any byte came, so it is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return done == count;
}
