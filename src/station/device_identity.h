#pragma once
// A device as a command or a station names it: its place in the list, its path, IDs, report
// mode, serial number and USB port.

#include <cstdint>
#include <string>

#include "station/device_inventory.h"

struct DeviceIdentity {
    int index = 0;
    std::wstring path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    int mode = 0;
    bool hasSerialNumber = false;
    std::wstring serialNumber;
    std::string port;  // USB bus and port chain, "1-2.3"; empty: unknown
};

// "output/input" (mode 1) or "feature" (mode 2).
const char* ModeName(int mode);

// The identity of a listed device, for the report.
DeviceIdentity IdentityOf(const ListedDevice& device);
