#pragma once
// The HidBackend of Linux: udev lists the hidraw nodes, hidraw moves the reports. Linux only.

#include <memory>

#include "device/hid_backend.h"

std::unique_ptr<HidBackend> CreateLinuxHidBackend();
