#pragma once
// A HidBackend whose interfaces are simulated devices. Devices can be plugged and unplugged
// at any time from any thread; handles of an unplugged device fail every call.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/hid_backend.h"
#include "sim/sim_device.h"

class SimHidBackend : public HidBackend {
  public:
    // Appends the device to the enumeration order (or puts it first). Null when a device
    // with that path is present already.
    std::shared_ptr<SimDevice> AddDevice(const SimDeviceConfig& config, bool first = false);
    // Plugs in an existing device again (it keeps its memory). False on a duplicate path.
    bool PlugDevice(std::shared_ptr<SimDevice> device, bool first = false);
    // Unplugs: the device leaves the enumeration and its open handles fail from now on.
    bool RemoveDevice(const std::wstring& path);
    std::shared_ptr<SimDevice> Find(const std::wstring& path) const;

    int OpenHandleCount() const;
    // Opens that failed on purpose: the next `count` opens of this path fail.
    void FailNextOpens(const std::wstring& path, int count);

    std::vector<std::wstring> ListInterfaces() override;
    HidHandle Open(const std::wstring& path, HidAccess access) override;
    HidOpenError LastOpenError() const override;
    void Close(HidHandle handle) override;
    bool GetAttributes(HidHandle handle, HidAttributes* attributes) override;
    bool GetCaps(HidHandle handle, HidCaps* caps) override;
    bool GetSerialNumber(HidHandle handle, std::wstring* serial) override;
    std::wstring LockAnchor(const std::wstring& path) const override;
    // The IDs a device's folder gives, as Linux tells them from udev without an open.
    bool PeekAttributes(const std::wstring& path, HidAttributes* attributes) override;
    bool GetPort(const std::wstring& path, std::string* port) override;
    // A number given at each plug-in, as Linux gives a USB device a new number at each
    // enumeration.
    bool GetPlugId(const std::wstring& path, std::string* id) override;
    bool SetOutputReport(HidHandle handle, const std::uint8_t* report, std::size_t length) override;
    bool GetInputReport(HidHandle handle, std::uint8_t* report, std::size_t length) override;
    bool SetFeature(HidHandle handle, const std::uint8_t* report, std::size_t length) override;
    bool GetFeature(HidHandle handle, std::uint8_t* report, std::size_t length) override;

  private:
    struct OpenHandle {
        std::shared_ptr<SimDevice> device;
        HidAccess access;
        bool unplugged;
    };
    // The device behind an open handle of a present device, or null.
    std::shared_ptr<SimDevice> Lookup(HidHandle handle, HidAccess* access) const;

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<SimDevice>> devices_;  // enumeration order
    std::map<HidHandle, OpenHandle> handles_;
    std::map<std::wstring, int> failOpens_;
    std::map<std::wstring, long long> plugIds_;  // of the present devices, by path
    long long plugCount_ = 0;
    HidHandle nextHandle_ = 0x100;
};
