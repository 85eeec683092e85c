#pragma once
// The device host's own device.cfg keys, read at plug-in: what the node's "kernel" offers
// and which of the simulator's faults the device shows.
//   control_reports=0   HIDIOCSOUTPUT/HIDIOCGINPUT fail with EINVAL (a kernel before 5.11)
//   answer=never        no answers: writes and sets succeed, no input report comes, gets fail
//   answer=garbage      answers carry bytes unrelated to the request
//   ready=never         command 0x2D always answers "not ready"
//   unanswered=1d,29    requests with these command codes (hex) get no answer

#include <cstdint>
#include <string>
#include <vector>

class SimDevice;

struct DeviceHostOptions {
    bool controlReports = true;
    bool neverAnswer = false;
    bool garbageAnswers = false;
    bool neverReady = false;
    std::vector<std::uint8_t> unanswered;
};

DeviceHostOptions ParseDeviceHostOptions(const std::string& configText);
// Sets the simulator's fault injection of the device to what the options ask for.
void ApplyDeviceFaults(const DeviceHostOptions& options, SimDevice& device);
