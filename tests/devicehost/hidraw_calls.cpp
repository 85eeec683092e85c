#include "hidraw_calls.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

NodeFd::NodeFd(const std::string& node, int flags) : fd_(open(node.c_str(), O_RDWR | flags)) {}

NodeFd::~NodeFd() {
    Close();
}

void NodeFd::Close() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

namespace {

CallResult Result(long result) {
    return CallResult{result, result < 0 ? errno : 0};
}

}  // namespace

CallResult Ioctl(int fd, unsigned long request, void* argument) {
    return Result(ioctl(fd, request, argument));
}

CallResult WriteReport(int fd, const std::uint8_t* bytes, std::size_t length) {
    return Result(write(fd, bytes, length));
}

CallResult ReadReport(int fd, std::uint8_t* bytes, std::size_t length) {
    return Result(read(fd, bytes, length));
}

short PollEvents(int fd, int timeoutMs) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, timeoutMs) > 0 ? entry.revents : 0;
}

bool Readable(int fd, int timeoutMs) {
    return (PollEvents(fd, timeoutMs) & POLLIN) != 0;
}

HidReport Request(std::uint8_t command, std::uint16_t address, std::uint8_t count,
                  const std::vector<std::uint8_t>& data) {
    HidReport report{};
    report[1] = command;
    report[2] = static_cast<std::uint8_t>(address >> 8);
    report[3] = static_cast<std::uint8_t>(address & 0xFF);
    report[4] = count;
    std::copy(data.begin(), data.end(), report.begin() + 5);
    return report;
}

// Short items only, as the host writes them: Report Count (0x94), Input (0x80),
// Output (0x90), Feature (0xB0); Report Size is 8 bits throughout.
std::vector<int> ReportLengthsOf(const std::vector<std::uint8_t>& descriptor) {
    std::vector<int> lengths(3, 0);
    int count = 0;
    for (std::size_t i = 0; i < descriptor.size();) {
        const std::uint8_t prefix = descriptor[i];
        const std::size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        int value = 0;
        for (std::size_t b = 0; b < size && i + 1 + b < descriptor.size(); ++b)
            value |= descriptor[i + 1 + b] << (8 * b);
        const std::uint8_t tag = prefix & 0xFC;
        if (tag == 0x94)
            count = value;
        const int kind = tag == 0x80 ? 0 : tag == 0x90 ? 1 : tag == 0xB0 ? 2 : -1;
        if (kind >= 0)
            lengths[kind] = std::max(lengths[kind], count + 1);
        i += 1 + size;
    }
    return lengths;
}

std::vector<std::uint8_t> Descriptor(int fd) {
    int size = 0;
    if (ioctl(fd, HIDIOCGRDESCSIZE, &size) != 0)
        return {};
    hidraw_report_descriptor descriptor{};
    descriptor.size = static_cast<__u32>(size);
    if (ioctl(fd, HIDIOCGRDESC, &descriptor) != 0)
        return {};
    return std::vector<std::uint8_t>(descriptor.value, descriptor.value + size);
}
