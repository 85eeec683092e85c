#pragma once
// The Linux HID backend behind a real DeviceLink, against devices the device host serves
// as hidraw nodes (the test runs under tarvo-devicehost).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/device_link.h"
#include "device/hid_backend_linux.h"
#include "devicehost_fixture.h"

class HidrawTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(DeviceHostFolders::Root().empty()) << "run under tarvo-devicehost";
    }

    // The listed nodes, in list order.
    std::vector<std::shared_ptr<DeviceNode>> Listed() {
        std::vector<std::shared_ptr<DeviceNode>> nodes;
        for (auto node = link.EnumerateDevices(); node != nullptr; node = node->next) {
            nodes.push_back(node);
        }
        return nodes;
    }

    // Declared first: the devices outlive the link and every handle it opened.
    DeviceHostFolders devices;
    std::unique_ptr<HidBackend> backend = CreateLinuxHidBackend();
    DeviceLink link{*backend};
};

// Open file descriptors of this process: what a failed open or a closed device leaves.
int OpenDescriptors();

// The number in a node path: 12 for /dev/hidraw12.
int NodeNumber(const std::string& node);
