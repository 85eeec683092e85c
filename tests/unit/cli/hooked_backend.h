#pragma once
// The simulator's backend with the hooks a test needs from outside the device model: opens
// refused for lack of permission, a call on every report sent (to press Ctrl+C at an exact
// point of a run), and a call before every answer asked for, with the device's path.

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "sim/sim_hid_backend.h"

class HookedBackend : public HidBackend {
  public:
    explicit HookedBackend(SimHidBackend& sim) : sim_(sim) {}

    // Opens of this path fail as a node without access rights does.
    void Deny(const std::wstring& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        denied_.insert(path);
    }
    // Called with each request before the device gets it, on the sending thread.
    std::function<void(const std::uint8_t* report)> onSend;
    // Called with the device's path before each receive, on the receiving thread.
    std::function<void(const std::wstring& path)> onReceive;
    // Answers true for an open to refuse for lack of permission (besides denied paths).
    std::function<bool(const std::wstring& path, HidAccess access)> refuseOpen;

    std::vector<std::wstring> ListInterfaces() override { return sim_.ListInterfaces(); }
    HidHandle Open(const std::wstring& path, HidAccess access) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (denied_.count(path) != 0 || (refuseOpen && refuseOpen(path, access))) {
                lastError_ = HidOpenError::kNoPermission;
                return kNoHandle;
            }
        }
        const HidHandle handle = sim_.Open(path, access);
        if (handle == kNoHandle) {
            lastError_ = HidOpenError::kGone;
        } else {
            std::lock_guard<std::mutex> lock(mutex_);
            paths_[handle] = path;
        }
        return handle;
    }
    HidOpenError LastOpenError() const override { return lastError_; }
    void Close(HidHandle handle) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            paths_.erase(handle);
        }
        sim_.Close(handle);
    }
    bool GetAttributes(HidHandle handle, HidAttributes* attributes) override {
        return sim_.GetAttributes(handle, attributes);
    }
    bool GetCaps(HidHandle handle, HidCaps* caps) override { return sim_.GetCaps(handle, caps); }
    std::wstring LockAnchor(const std::wstring& path) const override {
        return sim_.LockAnchor(path);
    }
    bool GetPort(const std::wstring& path, std::string* port) override {
        return sim_.GetPort(path, port);
    }
    bool GetPlugId(const std::wstring& path, std::string* id) override {
        return sim_.GetPlugId(path, id);
    }
    bool GetSerialNumber(HidHandle handle, std::wstring* serial) override {
        return sim_.GetSerialNumber(handle, serial);
    }
    bool SetOutputReport(HidHandle handle, const std::uint8_t* report,
                         std::size_t length) override {
        if (onSend)
            onSend(report);
        return sim_.SetOutputReport(handle, report, length);
    }
    bool GetInputReport(HidHandle handle, std::uint8_t* report, std::size_t length) override {
        Received(handle);
        return sim_.GetInputReport(handle, report, length);
    }
    bool SetFeature(HidHandle handle, const std::uint8_t* report, std::size_t length) override {
        if (onSend)
            onSend(report);
        return sim_.SetFeature(handle, report, length);
    }
    bool GetFeature(HidHandle handle, std::uint8_t* report, std::size_t length) override {
        Received(handle);
        return sim_.GetFeature(handle, report, length);
    }

  private:
    void Received(HidHandle handle) {
        if (!onReceive)
            return;
        std::wstring path;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto it = paths_.find(handle);
            if (it != paths_.end())
                path = it->second;
        }
        onReceive(path);
    }

    SimHidBackend& sim_;
    std::mutex mutex_;
    std::set<std::wstring> denied_;
    std::map<HidHandle, std::wstring> paths_;  // of the open handles
    static inline thread_local HidOpenError lastError_ = HidOpenError::kNone;
};
