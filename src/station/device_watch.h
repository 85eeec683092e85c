#pragma once
// Word from the system that HID devices came or went, so the station enumerates at once
// instead of on its next periodic rescan. Linux: a udev monitor on hidraw; Windows:
// device-interface notifications for the HID class.

#include <chrono>
#include <string>
#include <vector>

class DeviceWatch {
  public:
    virtual ~DeviceWatch() = default;
    // Waits at most timeout for a device to come or go. True when one did since the last
    // call (the caller then enumerates afresh); false on timeout.
    virtual bool WaitForChange(std::chrono::milliseconds timeout) = 0;
    // The interface paths the system said were removed since the last call: whatever is at
    // such a path now was plugged in again (or is another board), even where it looks the same.
    virtual std::vector<std::wstring> TakeRemovedPaths() { return {}; }
};
