#pragma once
// What udev knows about hidraw nodes: which are present, whether a device number is one,
// and the serial number of the HID device behind it. Linux only.

#include <sys/types.h>

#include "device/hid_backend.h"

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

// HID_ID of the HID device behind the hidraw node (what its device/uevent file says):
// the vendor and product ID, known without opening the node. False when udev does not
// know the node or the property is missing or malformed.
bool HidrawIds(dev_t device, HidAttributes* ids);

// The USB port of the device behind the hidraw node: the sysfs name of its USB device
// ("1-2.3": bus 1, port 3 of the hub on port 2), which stays the same for a socket across
// replugs. False when the node is not a USB HID interface that udev knows.
bool HidrawUsbPort(dev_t device, std::string* port);

// The USB device number of the device behind the hidraw node (sysfs `devnum`): the kernel
// gives a new one at every enumeration, so a board unplugged and plugged in again, even
// into the same socket, has another. False when the node is not a USB HID interface that
// udev knows.
bool HidrawUsbDevnum(dev_t device, std::string* devnum);

// Whether the USB interface behind the hidraw node has an interrupt OUT endpoint (an ep_NN
// folder of the interface in sysfs with direction "out" and type "Interrupt"): output
// reports then go there rather than over the control pipe. False when the node is not a
// USB HID interface that udev knows.
bool HidrawInterruptOut(dev_t device, bool* hasInterruptOut);
