// A build without a backend for the system's HID devices: only --sim works.

#include "station/device_source.h"

std::unique_ptr<DeviceSource> CreateSystemDevices(std::string* error) {
    *error = "this build has no backend for the system's HID devices; use --sim DIR";
    return nullptr;
}
