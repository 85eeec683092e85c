#pragma once
// A byte stream to a peer (TCP, or TLS over it) where every wait has a deadline, so that a
// peer that accepts and never answers costs its caller a bounded time and nothing more.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

using Deadline = std::chrono::steady_clock::time_point;

enum class ReceiveOutcome {
    kData,     // bytes were appended
    kTimeOut,  // nothing came before the deadline
    kClosed,   // the peer closed the stream, or it failed (*error says which)
};

class Connection {
  public:
    virtual ~Connection() = default;
    // Writes all of bytes before deadline. False with a one-line *error.
    virtual bool Send(const std::string& bytes, Deadline deadline, std::string* error) = 0;
    // Appends what has arrived to *bytes (at least one byte), waiting until deadline at most.
    virtual ReceiveOutcome Receive(std::string* bytes, Deadline deadline, std::string* error) = 0;
};

// A TCP connection to host (a name, an IPv4 address or an IPv6 address without brackets) and
// port, tried on each address the name has until deadline, or until *abandon is set (looked
// at every 100 ms; may be null). Null with a one-line *error.
std::unique_ptr<Connection> ConnectTcp(const std::string& host, const std::string& port,
                                       Deadline deadline, const std::atomic<bool>* abandon,
                                       std::string* error);

// The deadline of one wait that looks at an abandon flag: 100 ms away at most.
inline Deadline NextSlice(Deadline deadline) {
    return std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
}
