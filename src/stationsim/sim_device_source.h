#pragma once
// Simulated devices kept as folders as a station's DeviceSource: what a face composes in
// place of the system's devices (tarvo-cli --sim DIR, the station window's demo and a
// station file's simulated devices).

#include <memory>
#include <string>

#include "station/device_source.h"

// Simulated devices in the sub-folders of root (device.cfg, memory.bin, transcript.log).
// Null with *error set when a device.cfg there has a key it does not know or a value it
// cannot read.
std::unique_ptr<DeviceSource> CreateSimDevices(const std::wstring& root, std::string* error);
