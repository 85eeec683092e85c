#pragma once
// What udev knows about hidraw nodes: which are present, whether a device number is one,
// and the serial number of the HID device behind it. Linux only.

#include <sys/types.h>

#include <string>
#include <vector>

// The device nodes of the present hidraw devices, ordered by node number (hidraw2 before
// hidraw10).
std::vector<std::string> ListHidrawNodes();

// True when the character device with this number belongs to the hidraw subsystem.
bool IsHidrawDevice(dev_t device);

// HID_UNIQ of the HID device behind the hidraw node: the USB serial number string. False
// when udev does not know the node or the property is missing.
bool HidrawUniq(dev_t device, std::string* uniq);
