#include "device/device_target.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::uint8_t kCommandReadMemory = 0x15;
constexpr std::uint8_t kCommandWriteMemory = 0x17;
constexpr std::uint8_t kCommandQueryPaged = 0x29;
constexpr std::uint8_t kCommandPrepare = 0x2B;
constexpr std::uint8_t kCommandPollReady = 0x2D;

// Bytes 1 to 4 of a memory command: code, address high byte, address low byte, count.
HidReport MemoryRequest(std::uint8_t command, std::uint16_t address, int count) {
    HidReport request{};
    request[1] = command;
    request[2] = static_cast<std::uint8_t>(address >> 8);
    request[3] = static_cast<std::uint8_t>(address & 0xFF);
    request[4] = static_cast<std::uint8_t>(count);
    return request;
}

// A status command: the code, zeros after it.
HidReport StatusRequest(std::uint8_t command) {
    HidReport request{};
    request[1] = command;
    return request;
}

}  // namespace

DeviceTarget::DeviceTarget(std::timed_mutex* mutex, HidBackend* backend,
                           std::shared_ptr<DeviceNode> node)
    : mutex_(mutex), backend_(backend), node_(std::move(node)) {}

ExchangeChannel DeviceTarget::Channel() const {
    if (node_ == nullptr) {
        return ExchangeChannel{};
    }
    return ExchangeChannel{
        mutex_, backend_, node_->mode,
        HidHandleSet{node_->featureHandle, node_->writeHandle, node_->readHandle}};
}

bool DeviceTarget::ReadMemory(std::uint16_t address, int count, std::uint8_t* out) const {
    if (count < 0 || count > kMaxReadCount || (count > 0 && out == nullptr)) {
        return false;
    }
    const HidReport request = MemoryRequest(kCommandReadMemory, address, count);
    HidReport answer{};
    if (!LockedExchangeRepeated(Channel(), request, answer)) {
        return false;
    }
    std::copy_n(answer.begin() + 1, count, out);
    return true;
}

bool DeviceTarget::WriteMemory(std::uint16_t address, const std::uint8_t* data, int count) const {
    if (count < 0 || count > kMaxWriteCount || (count > 0 && data == nullptr)) {
        return false;
    }
    HidReport request = MemoryRequest(kCommandWriteMemory, address, count);
    std::copy_n(data, count, request.begin() + 5);
    return UnlockedSendRepeated(Channel(), request);
}

bool DeviceTarget::QueryPagedMemory(bool* paged) const {
    HidReport answer{};
    if (!LockedExchangeOnce(Channel(), StatusRequest(kCommandQueryPaged), answer)) {
        return false;
    }
    if (paged != nullptr) {
        *paged = answer[1] != 0;
    }
    return true;
}

bool DeviceTarget::PrepareMemory() const {
    return LockedSend(Channel(), StatusRequest(kCommandPrepare));
}

bool DeviceTarget::PollReady(bool* ready) const {
    HidReport answer{};
    if (!LockedExchangeOnce(Channel(), StatusRequest(kCommandPollReady), answer)) {
        return false;
    }
    if (ready != nullptr) {
        *ready = answer[1] != 0;
    }
    return true;
}
