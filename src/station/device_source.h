#pragma once
// Where a station's devices come from: the system's HID stack (one source per platform,
// linked into the program) or what the face composes instead (simulated devices kept as
// folders: stationsim/sim_device_source.h).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "station/device_watch.h"
#include "device/hid_backend.h"

class DeviceSource {
  public:
    virtual ~DeviceSource() = default;
    virtual HidBackend& Backend() = 0;
    // Before each enumeration: simulated devices look for folders that came or went.
    virtual void Refresh() {}
    // What the last Refresh found wrong with devices that came (a simulated device whose
    // device.cfg has a key it does not know), one line each; such devices are left out.
    virtual std::vector<std::string> TakeProblems() { return {}; }
    // After the runs: simulated devices save their memory and transcripts.
    virtual void Persist() {}
    // For -v: where the devices come from.
    virtual std::string Description() const = 0;
    // What the user can do when an interface cannot be opened for lack of permission.
    virtual std::string PermissionFix() const = 0;
    // The vendor ID that fix opens up, where it covers one vendor's devices only: refused
    // interfaces of other vendors (keyboards, mice, security keys) are none of ours.
    virtual std::optional<std::uint16_t> PermissionFixVendorId() const { return std::nullopt; }
    // The system's word on devices that come and go; null where there is none (then the
    // caller rescans now and then).
    virtual std::unique_ptr<DeviceWatch> WatchChanges() { return nullptr; }
};

// The system's HID devices; null with *error set when this build has no system backend.
std::unique_ptr<DeviceSource> CreateSystemDevices(std::string* error);
