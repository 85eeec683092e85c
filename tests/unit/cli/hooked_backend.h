#pragma once
// The simulator's backend with the hooks a test needs from outside the device model: opens
// refused for lack of permission, a call on every report sent (to press Ctrl+C at an exact
// point of a run), a call before every answer asked for, with the device's path, and failed
// looks (a serial number or report lengths that cannot be read once).

#include <atomic>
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

    // The next this many serial-number or report-length reads fail, as a busy device's may.
    std::atomic<int> failSerialReads{0};
    std::atomic<int> failCapsReads{0};
    // Enumerations so far: a test waits for some to pass.
    std::atomic<int> listings{0};

    std::vector<std::wstring> ListInterfaces() override {
        ++listings;
        return sim_.ListInterfaces();
    }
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
            // A device whose folder says open=denied is refused as the system refuses one.
            lastError_ = sim_.LastOpenError() == HidOpenError::kNoPermission
                             ? HidOpenError::kNoPermission
                             : HidOpenError::kGone;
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
    bool GetCaps(HidHandle handle, HidCaps* caps) override {
        if (TakeFailure(failCapsReads))
            return false;
        return sim_.GetCaps(handle, caps);
    }
    bool PeekAttributes(const std::wstring& path, HidAttributes* attributes) override {
        return sim_.PeekAttributes(path, attributes);
    }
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
        if (TakeFailure(failSerialReads))
            return false;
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
    static bool TakeFailure(std::atomic<int>& failures) {
        int left = failures.load();
        while (left > 0 && !failures.compare_exchange_weak(left, left - 1)) {
        }
        return left > 0;
    }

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
