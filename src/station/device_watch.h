#pragma once
// Word from the system that HID devices came or went, so the station enumerates at once
// instead of on its next periodic rescan. Linux: a udev monitor on hidraw; Windows:
// device-interface notifications for the HID class.

#include <chrono>
#include <string>
#include <vector>

// The system's word that one plug of a device is gone: its interface path and, where the
// system numbers plugs, the number of the plug that went (empty: the system does not tell).
struct PlugRemoval {
    std::wstring path;
    std::string plugNumber;
};

class DeviceWatch {
  public:
    virtual ~DeviceWatch() = default;
    // Waits at most timeout for a device to come or go. True when one did since the last
    // call (the caller then enumerates afresh); false on timeout.
    virtual bool WaitForChange(std::chrono::milliseconds timeout) = 0;
    // The plugs the system said were removed since the last call, in the order it said so.
    // A notice may come after a new plug at the same path was listed: it is for its own plug.
    virtual std::vector<PlugRemoval> TakeRemovals() { return {}; }
};
