#pragma once
// For tests that run under the device host (tarvo-devicehost --devices DIR -- TEST): plugs
// and unplugs simulated devices by adding and removing folders in DIR, and reads what the
// host tells about them (the node's path, its open handles, memory, transcript).
//
//   DeviceHostFolders devices;
//   const std::string node = devices.Plug("dev", "feature=65\n");  // "/dev/hidrawN"
//   ... open(node.c_str(), O_RDWR) ...
//   devices.Unplug("dev");

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Calls condition until it holds, at most for timeout; true when it held.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

class DeviceHostFolders {
  public:
    // The folder from TARVO_DEVICEHOST_DEVICES, which the host sets; empty when the test
    // does not run under the host.
    static std::filesystem::path Root();

    DeviceHostFolders();
    // Unplugs every device it plugged (and removes their folders).
    ~DeviceHostFolders();
    DeviceHostFolders(const DeviceHostFolders&) = delete;
    DeviceHostFolders& operator=(const DeviceHostFolders&) = delete;

    // Plugs in a device: a folder with this device.cfg text (and memory.bin, when given),
    // prepared aside and moved into the devices folder at once. Returns its node's path
    // once the node can be opened; empty when it did not appear in time.
    std::string Plug(const std::string& name, const std::string& config,
                     const std::vector<std::uint8_t>& memory = {});
    // Unplugs it (its folder leaves the devices folder) and waits until its node is gone.
    // keep: the folder is kept aside for Replug, with its memory. False on a timeout.
    bool Unplug(const std::string& name, bool keep = false);
    // Plugs in again a device unplugged with keep; returns the new node's path.
    std::string Replug(const std::string& name);

    std::filesystem::path Folder(const std::string& name) const;
    // The node's path from the `node` file; empty when there is none.
    std::string Node(const std::string& name) const;
    // Descriptors open on the device's node: its `handles` file while plugged in, the host's
    // count in `unplugged` for its removed nodes once unplugged; -1 when not told.
    int Handles(const std::string& name) const;
    bool WaitForHandles(const std::string& name, int count) const;
    // memory.bin (32768 bytes once the host has plugged the device in).
    std::vector<std::uint8_t> Memory(const std::string& name) const;
    // transcript.log: one line of 64 hex bytes per request the device received.
    std::vector<std::string> Transcript(const std::string& name) const;

  private:
    std::string WaitForNode(const std::string& name);

    std::filesystem::path root_;
    std::filesystem::path aside_;  // prepared and unplugged folders; outside the root
    std::vector<std::string> plugged_;
};
