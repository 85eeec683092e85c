#pragma once
// One admitted HID interface. Nodes are shared: the device list holds them, and a running
// worker holds the node it works on, so a list rebuild never frees a device in use. The
// handles close when the last holder lets go.

#include <cstdint>
#include <memory>
#include <string>

#include "device/hid_backend.h"
#include "device/hid_report.h"

struct DeviceNode {
    std::int32_t vendorId = 0;
    std::int32_t productId = 0;
    ReportMode mode = kModeNone;
    std::wstring path;
    HidHandle featureHandle = kNoHandle;
    HidHandle writeHandle = kNoHandle;
    HidHandle readHandle = kNoHandle;
    std::shared_ptr<DeviceNode> next;

    // Closes the handles that OpenDevice opened; null while none are open.
    HidBackend* backend = nullptr;

    DeviceNode() = default;
    DeviceNode(const DeviceNode&) = delete;
    DeviceNode& operator=(const DeviceNode&) = delete;
    ~DeviceNode();
};
