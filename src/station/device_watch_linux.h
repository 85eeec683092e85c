#pragma once
// What udev tells tarvo-cli on Linux beyond the backend's enumeration: hidraw nodes that
// come and go.

#include <memory>
#include <string>

#include "station/device_watch.h"

// Null when udev cannot be reached (then the station rescans now and then).
std::unique_ptr<DeviceWatch> CreateHidrawWatch();
