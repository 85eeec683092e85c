#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/connection.h"

namespace {

int MillisecondsUntil(Deadline deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Waits for events on fd until deadline; false on time-out (or a failing poll).
bool WaitFor(int fd, short events, Deadline deadline) {
    pollfd entry{fd, events, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, MillisecondsUntil(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// Waits for fd to be writable until deadline, looking at *abandon in between.
bool WaitSliced(int fd, Deadline deadline, const std::atomic<bool>* abandon) {
    while (std::chrono::steady_clock::now() < deadline && !(abandon != nullptr && *abandon)) {
        if (WaitFor(fd, POLLOUT, NextSlice(deadline)))
            return true;
    }
    return false;
}

class PosixConnection : public Connection {
  public:
    explicit PosixConnection(int fd) : fd_(fd) {}
    ~PosixConnection() override { ::close(fd_); }

    bool Send(const std::string& bytes, Deadline deadline, std::string* error) override {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t done =
                ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (done > 0) {
                sent += static_cast<std::size_t>(done);
                continue;
            }
            if (done < 0 && errno == EINTR)
                continue;
            if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (WaitFor(fd_, POLLOUT, deadline))
                    continue;
                *error = "the collector takes nothing more (timed out)";
                return false;
            }
            *error = std::strerror(errno);
            return false;
        }
        return true;
    }

    ReceiveOutcome Receive(std::string* bytes, Deadline deadline, std::string* error) override {
        for (;;) {
            char buffer[16384];
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got > 0) {
                bytes->append(buffer, static_cast<std::size_t>(got));
                return ReceiveOutcome::kData;
            }
            if (got == 0) {
                *error = "the collector closed the connection";
                return ReceiveOutcome::kClosed;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                *error = std::strerror(errno);
                return ReceiveOutcome::kClosed;
            }
            if (!WaitFor(fd_, POLLIN, deadline))
                return ReceiveOutcome::kTimeOut;
        }
    }

  private:
    int fd_;
};

// A non-blocking connect to one address, finished before deadline; -1 with *error.
int ConnectOne(const addrinfo& address, Deadline deadline, const std::atomic<bool>* abandon,
               std::string* error) {
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                            address.ai_protocol);
    if (fd < 0) {
        *error = std::strerror(errno);
        return -1;
    }
    int code = 0;
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        code = errno;
        if (code == EINPROGRESS) {
            socklen_t length = sizeof code;
            if (!WaitSliced(fd, deadline, abandon))
                code = abandon != nullptr && *abandon ? ECANCELED : ETIMEDOUT;
            else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &length) != 0)
                code = errno;
        }
    }
    if (code != 0) {
        *error = code == ETIMEDOUT   ? "no answer (timed out)"
                 : code == ECANCELED ? "stopped"
                                     : std::strerror(code);
        ::close(fd);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

}  // namespace

std::unique_ptr<Connection> ConnectTcp(const std::string& host, const std::string& port,
                                       Deadline deadline, const std::atomic<bool>* abandon,
                                       std::string* error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int lookup = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (lookup != 0) {
        *error = std::string("the name is not known: ") + ::gai_strerror(lookup);
        return nullptr;
    }
    std::unique_ptr<Connection> connection;
    for (const addrinfo* address = found; address != nullptr && !connection;
         address = address->ai_next) {
        const int fd = ConnectOne(*address, deadline, abandon, error);
        if (fd >= 0)
            connection = std::make_unique<PosixConnection>(fd);
    }
    ::freeaddrinfo(found);
    return connection;
}
