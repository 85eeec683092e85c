#pragma once
// Raw hidraw system calls for the device host's tests: each gives the result and errno.

#include <linux/hidraw.h>
#include <sys/ioctl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device/hid_report.h"

struct CallResult {
    long result;
    int error;  // errno when result is -1, else 0
    bool operator==(const CallResult& other) const {
        return result == other.result && error == other.error;
    }
};

// An open node, closed at the end of the scope.
class NodeFd {
  public:
    explicit NodeFd(const std::string& node, int flags = 0);
    ~NodeFd();
    NodeFd(const NodeFd&) = delete;
    NodeFd& operator=(const NodeFd&) = delete;
    int get() const { return fd_; }
    void Close();

  private:
    int fd_;
};

CallResult Ioctl(int fd, unsigned long request, void* argument);
CallResult WriteReport(int fd, const std::uint8_t* bytes, std::size_t length);
CallResult ReadReport(int fd, std::uint8_t* bytes, std::size_t length);
// True when a report can be read within timeoutMs.
bool Readable(int fd, int timeoutMs);
short PollEvents(int fd, int timeoutMs);

// A request as the device commands build it: report ID 0, command, address (high, low),
// count, then the data bytes.
HidReport Request(std::uint8_t command, std::uint16_t address, std::uint8_t count,
                  const std::vector<std::uint8_t>& data = {});

// The report lengths Windows would report (longest report of each kind + 1 for the report
// ID; 0 when absent), from a report descriptor: input, output, feature.
std::vector<int> ReportLengthsOf(const std::vector<std::uint8_t>& descriptor);
std::vector<std::uint8_t> Descriptor(int fd);
