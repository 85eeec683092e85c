// The two texts the window shows of a device: its revision and build.

#include <cstdint>
#include <string>

#include "device/device_target.h"

std::wstring ReadDeviceRevision(const DeviceTarget& target) {
    std::uint8_t bytes[2];  // address 4: second number, address 5: first number
    if (!target.ReadMemory(4, 2, bytes)) {
        return L"No EEPROM";
    }
    if (bytes[0] == 0 && bytes[1] == 0) {
        return std::wstring();
    }
    return std::to_wstring(bytes[1]) + L"." + std::to_wstring(bytes[0]);
}

std::wstring ReadDeviceBuild(const DeviceTarget& target) {
    std::uint8_t bytes[2];  // address 10: low byte, address 11: high byte
    if (!target.ReadMemory(10, 2, bytes) || (bytes[0] == 0 && bytes[1] == 0)) {
        return std::wstring();
    }
    return std::to_wstring(bytes[1] * 256 + bytes[0]);
}
