#include "station/device_inventory.h"

#include <algorithm>

#include "device/scoped_hid_handle.h"

namespace {

bool ReadSerialNumber(HidBackend& backend, const std::wstring& path, std::wstring* serial) {
    ScopedHidHandle query(backend, backend.Open(path, HidAccess::kQuery));
    return query.IsValid() && backend.GetSerialNumber(query.Get(), serial) && !serial->empty();
}

// Opening refused for lack of permission: the enumeration passes such an interface over
// silently, but the user needs to hear about it.
bool OpenIsDenied(HidBackend& backend, const std::wstring& path) {
    ScopedHidHandle query(backend, backend.Open(path, HidAccess::kQuery));
    return !query.IsValid() && backend.LastOpenError() == HidOpenError::kNoPermission;
}

}  // namespace

DeviceInventory::DeviceInventory(HidBackend& backend) : backend_(backend), link_(backend) {}

void DeviceInventory::Refresh(const InterfaceFilter& admit) {
    devices_.clear();
    denied_.clear();
    examinedAll_ = !admit;
    int index = 0;
    for (auto node = link_.EnumerateDevices(admit); node != nullptr; node = node->next) {
        ListedDevice device;
        device.index = admit ? -1 : index++;
        device.node = node;
        device.hasSerialNumber = ReadSerialNumber(backend_, node->path, &device.serialNumber);
        if (!backend_.GetPort(node->path, &device.port))
            device.port.clear();
        devices_.push_back(std::move(device));
    }
    for (const std::wstring& path : backend_.ListInterfaces()) {
        const bool admitted =
            std::any_of(devices_.begin(), devices_.end(),
                        [&](const ListedDevice& d) { return d.node->path == path; });
        if (!admitted && (!deniedFilter_ || deniedFilter_(path)) && OpenIsDenied(backend_, path))
            denied_.push_back(path);
    }
}

bool DeviceInventory::Open(const ListedDevice& device, DeviceTarget* target, HidOpenError* why) {
    link_.OpenDevice(device.node);
    const DeviceNode& node = *device.node;
    const bool open = node.mode == kModeOutputInput
                          ? node.writeHandle.IsValid() && node.readHandle.IsValid()
                          : node.featureHandle.IsValid();
    if (!open) {
        *why = backend_.LastOpenError();
        return false;
    }
    *target = DeviceTarget(&backend_, device.node);
    return true;
}
