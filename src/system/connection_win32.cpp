#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "system/connection.h"

namespace {

// Winsock's own text for a code (FormatMessage knows them), or the number.
std::string SocketErrorText(int code) {
    if (code == WSAETIMEDOUT)
        return "no answer (timed out)";
    if (code == WSAECANCELLED)
        return "stopped";
    char* text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string line(text != nullptr ? text : "", length);
    if (text != nullptr)
        ::LocalFree(text);
    line = line.substr(0, line.find_first_of("\r\n"));
    return line.empty() ? "socket error " + std::to_string(code) : line;
}

// Winsock started once for the process, before the first connection.
bool WinsockReady(std::string* error) {
    static const int started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0)
        *error = "Winsock cannot start: " + SocketErrorText(started);
    return started == 0;
}

timeval TimeUntil(Deadline deadline) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left < 0)
        left = 0;
    timeval value;
    value.tv_sec = static_cast<long>(left / 1000000);
    value.tv_usec = static_cast<long>(left % 1000000);
    return value;
}

// Waits until the socket is readable (or writable) or deadline passes; false on time-out.
bool WaitFor(SOCKET socket, bool write, Deadline deadline) {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(socket, &ready);
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(socket, &failed);
    timeval wait = TimeUntil(deadline);
    const int count =
        ::select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed, &wait);
    return count > 0;
}

// Waits for the socket to be writable until deadline, looking at *abandon in between.
bool WaitSliced(SOCKET socket, Deadline deadline, const std::atomic<bool>* abandon) {
    while (std::chrono::steady_clock::now() < deadline && !(abandon != nullptr && *abandon)) {
        if (WaitFor(socket, true, NextSlice(deadline)))
            return true;
    }
    return false;
}

class WinsockConnection : public Connection {
  public:
    explicit WinsockConnection(SOCKET socket) : socket_(socket) {}
    ~WinsockConnection() override { ::closesocket(socket_); }

    bool Send(const std::string& bytes, Deadline deadline, std::string* error) override {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const std::size_t chunk = std::min<std::size_t>(bytes.size() - sent, 1 << 20);
            const int done = ::send(socket_, bytes.data() + sent, static_cast<int>(chunk), 0);
            if (done > 0) {
                sent += static_cast<std::size_t>(done);
                continue;
            }
            const int code = ::WSAGetLastError();
            if (done == SOCKET_ERROR && code == WSAEWOULDBLOCK) {
                if (WaitFor(socket_, true, deadline))
                    continue;
                *error = "the collector takes nothing more (timed out)";
                return false;
            }
            *error = SocketErrorText(code);
            return false;
        }
        return true;
    }

    ReceiveOutcome Receive(std::string* bytes, Deadline deadline, std::string* error) override {
        for (;;) {
            char buffer[16384];
            const int got = ::recv(socket_, buffer, sizeof buffer, 0);
            if (got > 0) {
                bytes->append(buffer, static_cast<std::size_t>(got));
                return ReceiveOutcome::kData;
            }
            if (got == 0) {
                *error = "the collector closed the connection";
                return ReceiveOutcome::kClosed;
            }
            const int code = ::WSAGetLastError();
            if (code != WSAEWOULDBLOCK) {
                *error = SocketErrorText(code);
                return ReceiveOutcome::kClosed;
            }
            if (!WaitFor(socket_, false, deadline))
                return ReceiveOutcome::kTimeOut;
        }
    }

  private:
    SOCKET socket_;
};

SOCKET ConnectOne(const addrinfo& address, Deadline deadline, const std::atomic<bool>* abandon,
                  std::string* error) {
    SOCKET socket = ::socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (socket == INVALID_SOCKET) {
        *error = SocketErrorText(::WSAGetLastError());
        return INVALID_SOCKET;
    }
    u_long nonBlocking = 1;
    ::ioctlsocket(socket, FIONBIO, &nonBlocking);
    int code = 0;
    if (::connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
        code = ::WSAGetLastError();
        if (code == WSAEWOULDBLOCK) {
            code = 0;
            int length = sizeof code;
            if (!WaitSliced(socket, deadline, abandon))
                code = abandon != nullptr && *abandon ? WSAECANCELLED : WSAETIMEDOUT;
            else if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code),
                                  &length) != 0)
                code = ::WSAGetLastError();
        }
    }
    if (code != 0) {
        *error = SocketErrorText(code);
        ::closesocket(socket);
        return INVALID_SOCKET;
    }
    const BOOL on = TRUE;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    return socket;
}

}  // namespace

std::unique_ptr<Connection> ConnectTcp(const std::string& host, const std::string& port,
                                       Deadline deadline, const std::atomic<bool>* abandon,
                                       std::string* error) {
    if (!WinsockReady(error))
        return nullptr;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const int lookup = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (lookup != 0) {
        *error = "the name is not known: " + SocketErrorText(lookup);
        return nullptr;
    }
    std::unique_ptr<Connection> connection;
    for (const addrinfo* address = found; address != nullptr && !connection;
         address = address->ai_next) {
        const SOCKET socket = ConnectOne(*address, deadline, abandon, error);
        if (socket != INVALID_SOCKET)
            connection = std::make_unique<WinsockConnection>(socket);
    }
    ::freeaddrinfo(found);
    return connection;
}
