#pragma once
// The device commands, addressed to one node. A worker copies the selected target when its
// run starts and keeps it to the end: the node and its handles stay valid even when the
// window thread rebuilds the device list meanwhile.

#include <cstdint>
#include <memory>
#include <string>

#include "device/device_node.h"
#include "device/report_channel.h"

constexpr int kMaxReadCount = 64;
constexpr int kMaxWriteCount = 60;

class DeviceTarget {
  public:
    DeviceTarget() = default;  // no device: every command fails
    // Exchanges take the node's lock. REQUIRES: backend outlives every copy of the target.
    DeviceTarget(HidBackend* backend, std::shared_ptr<DeviceNode> node);

    bool IsValid() const { return node_ != nullptr; }
    const std::shared_ptr<DeviceNode>& Node() const { return node_; }
    // The device's lock (null without a device), for holding the device during a run.
    DeviceLock* Lock() const { return node_ != nullptr ? node_->lock.get() : nullptr; }
    // What the lock tells of its reach (DeviceLock::Note); empty without a lock.
    std::string LockNote() const;

    // 0x15. count 0..64, else false and nothing sent. Copies answer bytes 1..count.
    bool ReadMemory(std::uint16_t address, int count, std::uint8_t* out) const;
    // 0x17. count 0..60, else false and nothing sent.
    bool WriteMemory(std::uint16_t address, const std::uint8_t* data, int count) const;
    // 0x29. paged = answer byte 1 != 0.
    bool QueryPagedMemory(bool* paged) const;
    // 0x2B. No answer.
    bool PrepareMemory() const;
    // 0x2D. ready = answer byte 1 != 0.
    bool PollReady(bool* ready) const;

  private:
    ExchangeChannel Channel() const;

    HidBackend* backend_ = nullptr;
    std::shared_ptr<DeviceNode> node_;
};

// The revision text of a device whose memory cannot be read.
constexpr wchar_t kNoEepromText[] = L"No EEPROM";

// Texts for the window: "%d.%d" from addresses 5 and 4, "" for 0/0, "No EEPROM" when the
// read fails.
std::wstring ReadDeviceRevision(const DeviceTarget& target);
// "%d" from address 11 * 256 + address 10; "" for 0/0 or a failed read.
std::wstring ReadDeviceBuild(const DeviceTarget& target);
