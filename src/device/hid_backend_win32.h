#pragma once
// The HidBackend of Windows: SetupAPI lists the HID interfaces, the HID library moves the
// reports. Windows only.

#include <memory>

#include "device/hid_backend.h"

std::unique_ptr<HidBackend> CreateWin32HidBackend();
