#pragma once
// The Linux HID backend under tarvo-cli in a benchmark run under the device host, noting when
// it lists devices and when it first sends a report (to any device, and to each) after being
// armed; and the pieces around it.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "station/device_source.h"
#include "station/device_watch_linux.h"
#include "device/hid_backend_linux.h"

using Clock = std::chrono::steady_clock;

// The Linux backend, noting when it lists devices and when it first sends a report after
// being armed.
class TimedBackend : public HidBackend {
  public:
    std::atomic<int> listings{0};

    // From now on the first report sent, to any device and to each, is noted.
    void Arm() {
        std::lock_guard<std::mutex> lock(mutex_);
        firstSend_ = 0;
        firstSendTo_.clear();
        armed_ = true;
    }
    // When the first report since Arm was sent (to the device at path); 0: none yet.
    Clock::rep FirstSend() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return firstSend_;
    }
    Clock::rep FirstSendTo(const std::wstring& path) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = firstSendTo_.find(path);
        return it != firstSendTo_.end() ? it->second : 0;
    }

    std::vector<std::wstring> ListInterfaces() override {
        auto paths = inner_->ListInterfaces();
        ++listings;
        return paths;
    }
    HidHandle Open(const std::wstring& path, HidAccess access) override {
        const HidHandle handle = inner_->Open(path, access);
        if (handle != kNoHandle) {
            std::lock_guard<std::mutex> lock(mutex_);
            paths_[handle] = path;
        }
        return handle;
    }
    HidOpenError LastOpenError() const override { return inner_->LastOpenError(); }
    void Close(HidHandle handle) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            paths_.erase(handle);
        }
        inner_->Close(handle);
    }
    bool GetAttributes(HidHandle handle, HidAttributes* attributes) override {
        return inner_->GetAttributes(handle, attributes);
    }
    bool GetCaps(HidHandle handle, HidCaps* caps) override { return inner_->GetCaps(handle, caps); }
    bool GetSerialNumber(HidHandle handle, std::wstring* serial) override {
        return inner_->GetSerialNumber(handle, serial);
    }
    bool PeekAttributes(const std::wstring& path, HidAttributes* attributes) override {
        return inner_->PeekAttributes(path, attributes);
    }
    bool HasInterruptOutEndpoint(const std::wstring& path, bool* has) override {
        return inner_->HasInterruptOutEndpoint(path, has);
    }
    bool GetPort(const std::wstring& path, std::string* port) override {
        return inner_->GetPort(path, port);
    }
    std::vector<std::string> TakeNotices() override { return inner_->TakeNotices(); }
    std::wstring LockAnchor(const std::wstring& path) const override {
        return inner_->LockAnchor(path);
    }
    bool SetOutputReport(HidHandle handle, const std::uint8_t* report,
                         std::size_t length) override {
        NoteSend(handle);
        return inner_->SetOutputReport(handle, report, length);
    }
    bool GetInputReport(HidHandle handle, std::uint8_t* report, std::size_t length) override {
        return inner_->GetInputReport(handle, report, length);
    }
    bool SetFeature(HidHandle handle, const std::uint8_t* report, std::size_t length) override {
        NoteSend(handle);
        return inner_->SetFeature(handle, report, length);
    }
    bool GetFeature(HidHandle handle, std::uint8_t* report, std::size_t length) override {
        return inner_->GetFeature(handle, report, length);
    }

  private:
    void NoteSend(HidHandle handle) {
        const Clock::rep now = Clock::now().time_since_epoch().count();
        std::lock_guard<std::mutex> lock(mutex_);
        if (!armed_)
            return;
        if (firstSend_ == 0)
            firstSend_ = now;
        const auto path = paths_.find(handle);
        if (path != paths_.end())
            firstSendTo_.emplace(path->second, now);
    }

    std::unique_ptr<HidBackend> inner_ = CreateLinuxHidBackend();
    mutable std::mutex mutex_;
    bool armed_ = false;
    Clock::rep firstSend_ = 0;
    std::map<HidHandle, std::wstring> paths_;  // of the open handles
    std::map<std::wstring, Clock::rep> firstSendTo_;
};

class TimedSystemDevices : public DeviceSource {
  public:
    explicit TimedSystemDevices(TimedBackend& backend) : backend_(backend) {}
    HidBackend& Backend() override { return backend_; }
    std::string Description() const override { return "the device host's hidraw nodes"; }
    std::string PermissionFix() const override { return "run under tarvo-devicehost"; }
    std::unique_ptr<DeviceWatch> WatchChanges() override { return CreateHidrawWatch(); }

  private:
    TimedBackend& backend_;
};

// The device host's nodes, counted through a backend of its own.
inline std::size_t NodeCount() {
    return CreateLinuxHidBackend()->ListInterfaces().size();
}

inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
