#include "device/device_target.h"

#include <algorithm>
#include <utility>

#include "device/command_codes.h"

namespace {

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

// A status command whose answer byte 1 is a flag: any non-zero value means yes.
bool ExchangeStatusFlag(const ExchangeChannel& channel, std::uint8_t command, bool* flag) {
    HidReport answer{};
    if (!LockedExchangeOnce(channel, StatusRequest(command), answer)) {
        return false;
    }
    if (flag != nullptr) {
        *flag = answer[1] != 0;
    }
    return true;
}

}  // namespace

DeviceTarget::DeviceTarget(HidBackend* backend, std::shared_ptr<DeviceNode> node)
    : backend_(backend), node_(std::move(node)) {}

std::string DeviceTarget::LockNote() const {
    const DeviceLock* lock = Lock();
    return lock != nullptr ? lock->Note() : std::string();
}

ExchangeChannel DeviceTarget::Channel() const {
    if (node_ == nullptr) {
        return ExchangeChannel{};
    }
    return ExchangeChannel{node_->lock.get(), backend_, node_->mode, node_->Handles()};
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
    return ExchangeStatusFlag(Channel(), kCommandQueryPagedMemory, paged);
}

bool DeviceTarget::PrepareMemory() const {
    return LockedSend(Channel(), StatusRequest(kCommandPrepareMemory));
}

bool DeviceTarget::PollReady(bool* ready) const {
    return ExchangeStatusFlag(Channel(), kCommandPollReady, ready);
}
