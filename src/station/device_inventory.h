#pragma once
// The devices tarvo-cli can work on: the admitted interfaces of one enumeration with their
// serial numbers, the interfaces that could not be opened for lack of permission, and
// command targets that each take their own device's lock, so that runs on several devices
// never wait for one another's exchanges.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/device_link.h"

struct ListedDevice {
    int index = 0;  // place in the enumeration, from 0; -1 when only some were examined
    std::shared_ptr<DeviceNode> node;
    bool hasSerialNumber = false;
    std::wstring serialNumber;
    std::string port;  // USB bus and port chain, "1-2.3"; empty: unknown

    std::uint16_t VendorId() const { return static_cast<std::uint16_t>(node->vendorId); }
    std::uint16_t ProductId() const { return static_cast<std::uint16_t>(node->productId); }
};

class DeviceInventory {
  public:
    explicit DeviceInventory(HidBackend& backend);

    // Enumerates afresh, probing every interface with 65-byte reports that `admit` lets
    // through (all when it is empty). Indexes are places in the full list, so with a
    // filter they are unknown (-1).
    void Refresh(const InterfaceFilter& admit = InterfaceFilter());
    const std::vector<ListedDevice>& Devices() const { return devices_; }
    // False after a filtered refresh: Devices() holds only what the filter let through.
    bool ExaminedAll() const { return examinedAll_; }
    // Present interfaces that were not admitted because opening them was refused, of those
    // the filter (when set) finds worth telling about.
    const std::vector<std::wstring>& DeniedPaths() const { return denied_; }
    void SetDeniedFilter(std::function<bool(const std::wstring& path)> worthTelling) {
        deniedFilter_ = std::move(worthTelling);
    }

    // Opens the device's handles and gives a target with its device's lock, valid as
    // long as the inventory whatever later refreshes do. False when a handle the device's
    // report mode needs could not be opened; *why then tells why.
    bool Open(const ListedDevice& device, DeviceTarget* target, HidOpenError* why);

    // The lock of the device at path, shared with every target of it (see DeviceLink).
    std::shared_ptr<DeviceLock> LockFor(const std::wstring& path) { return link_.LockFor(path); }

  private:
    HidBackend& backend_;
    DeviceLink link_;
    std::vector<ListedDevice> devices_;
    std::vector<std::wstring> denied_;
    bool examinedAll_ = true;
    std::function<bool(const std::wstring& path)> deniedFilter_;
};
