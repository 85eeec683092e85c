#pragma once
// A device link over the simulator, with helpers to plug devices in and open them.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/device_link.h"
#include "sim/sim_hid_backend.h"

// A device offering 65-byte output and input reports (mode 1).
inline SimDeviceConfig OutputInputDevice(std::wstring path) {
    SimDeviceConfig config;
    config.path = std::move(path);
    config.outputReportLength = 65;
    config.inputReportLength = 65;
    config.featureReportLength = 0;
    return config;
}

// A device offering only 65-byte feature reports (mode 2).
inline SimDeviceConfig FeatureDevice(std::wstring path) {
    SimDeviceConfig config;
    config.path = std::move(path);
    config.outputReportLength = 0;
    config.inputReportLength = 0;
    config.featureReportLength = 65;
    return config;
}

class SimLinkTest : public ::testing::Test {
  protected:
    // Plugs in one device, lists it, opens it and returns the selected target.
    DeviceTarget OpenSingle(const SimDeviceConfig& config) {
        device = backend.AddDevice(config);
        auto head = link.EnumerateDevices();
        EXPECT_NE(head, nullptr);
        link.OpenDevice(head);
        device->ClearTranscript();
        return link.Selected();
    }

    SimHidBackend backend;  // declared first: outlives the link and its handles
    DeviceLink link{backend};
    std::shared_ptr<SimDevice> device;
};
