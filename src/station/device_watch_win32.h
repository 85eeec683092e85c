#pragma once
// Device-interface notifications for the HID class on Windows.

#include <memory>

#include "station/device_watch.h"

// Null when no notification window could be made (then the station rescans now and then).
std::unique_ptr<DeviceWatch> CreateHidInterfaceWatch();
