#pragma once
// Which listed devices a selection names.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "station/device_inventory.h"

struct DeviceIds {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

// Which devices a command works on. Every given criterion must hold.
struct DeviceSelection {
    std::optional<std::wstring> path;
    std::optional<DeviceIds> ids;
    std::optional<std::wstring> serialNumber;
    std::vector<std::string> ports;     // USB ports, "1-2.3": a device on any of them
    std::optional<int> index;           // position in the list `list` prints, from 0
    bool all = false;                   // every matching device instead of exactly one
    std::optional<double> waitSeconds;  // wait this long for a match first
};

enum class SelectionOutcome {
    kSelected,         // exactly one, or with --all at least one
    kNoMatch,          // nothing matches
    kIndexOutOfRange,  // --index beyond the list
    kSeveral,          // several match and --all was not given
};

struct SelectionResult {
    SelectionOutcome outcome = SelectionOutcome::kNoMatch;
    std::vector<ListedDevice> devices;  // the selected devices, or the candidates (kSeveral)
};

SelectionResult SelectDevices(const std::vector<ListedDevice>& devices,
                              const DeviceSelection& selection);

// The part of a selection that needs no exchange with a device (path, IDs, serial number,
// USB port),
// for the enumeration, so that devices it rules out get no probe. Empty (examine every
// interface) when nothing of that is given, or with --index, which counts the devices of
// `list`.
InterfaceFilter PreSelection(const DeviceSelection& selection, HidBackend& backend);

// Device paths compare without regard to ASCII case, as Windows compares them.
bool SamePath(const std::wstring& a, const std::wstring& b);
