#pragma once
// The simulated devices of the device host, seen from a Windows program under Wine: each is
// a folder (device.cfg, memory.bin, transcript.log) in the host's devices folder, reached
// through drive Z:. Moving a folder in plugs the device in, moving it out unplugs it; the
// host writes `node` into a plugged device's folder once its hidraw node is served, and
// `handles` with the descriptors open on it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/hid_backend.h"

class DeviceFolders {
  public:
    // The folder from TARVO_DEVICEHOST_DEVICES; empty when not run under the device host.
    static std::wstring Root();

    DeviceFolders();
    // Unplugs what it plugged and removes the folders.
    ~DeviceFolders();
    DeviceFolders(const DeviceFolders&) = delete;
    DeviceFolders& operator=(const DeviceFolders&) = delete;

    // Prepares the folder aside and moves it in; waits until the system's HID stack lists
    // one more interface with the device's IDs. False on a timeout.
    bool Plug(const std::wstring& name, const std::string& config,
              const std::vector<std::uint8_t>& memory = {});
    // Moves the folder out (kept aside, with its memory) and waits until the system no
    // longer lists it.
    bool Unplug(const std::wstring& name);
    bool Replug(const std::wstring& name);

    // memory.bin, wherever the folder is; empty when it cannot be read.
    std::vector<std::uint8_t> Memory(const std::wstring& name) const;
    bool WriteMemory(const std::wstring& name, const std::vector<std::uint8_t>& memory) const;
    // The last lines of the requests the device received (its transcript.log), for a failed
    // test's message.
    std::string TranscriptTail(const std::wstring& name, std::size_t lines) const;
    // Descriptors open on the device's node: the `handles` file of a plugged device, the
    // host's count for its removed nodes (the devices folder's `unplugged`) after an unplug;
    // -1 unknown.
    int Handles(const std::wstring& name) const;
    // Number of interfaces the system lists with the device's vendor and product ID.
    int Listed(const std::wstring& name) const;

  private:
    struct Device {
        std::wstring name;
        std::string config;
        bool plugged = false;
    };
    std::wstring Folder(const std::wstring& name) const;
    Device* Find(const std::wstring& name);
    const Device* Find(const std::wstring& name) const;
    bool WaitForListed(const std::wstring& name, int count);

    std::wstring root_;
    std::wstring aside_;  // prepared and unplugged folders, beside the root
    std::vector<Device> devices_;
    std::unique_ptr<HidBackend> hid_;
};
