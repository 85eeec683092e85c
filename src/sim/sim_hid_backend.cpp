#include "sim/sim_hid_backend.h"

#include <algorithm>

namespace {

// One value per thread, so a failed open on another thread cannot replace the reason before this
// thread asks for it. A successful Open does not reset it: it has a meaning only right after an
// open that failed.
thread_local HidOpenError lastOpenError = HidOpenError::kNone;

}  // namespace

std::shared_ptr<SimDevice> SimHidBackend::AddDevice(const SimDeviceConfig& config, bool first) {
    auto device = std::make_shared<SimDevice>(config);
    return PlugDevice(device, first) ? device : nullptr;
}

bool SimHidBackend::PlugDevice(std::shared_ptr<SimDevice> device, bool first) {
    if (device == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // The path is the key for opening, removal and plug numbers, so two present devices must not
    // share one.
    for (const auto& present : devices_) {
        if (present->Config().path == device->Config().path) {
            return false;
        }
    }
    // The count only goes up: a device plugged first, removed and plugged again changes from 1 to
    // 2 at the same path, which shows that it was away. This has to come before the insert, which
    // moves the pointer out of device.
    plugIds_[device->Config().path] = ++plugCount_;
    devices_.insert(first ? devices_.begin() : devices_.end(), std::move(device));
    return true;
}

bool SimHidBackend::RemoveDevice(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(devices_.begin(), devices_.end(),
                           [&](const auto& device) { return device->Config().path == path; });
    if (it == devices_.end()) {
        return false;
    }
    for (auto& entry : handles_) {
        if (entry.second.device == *it) {
            entry.second.unplugged = true;
        }
    }
    plugIds_.erase(path);
    (*it)->Unplugged();
    devices_.erase(it);
    return true;
}

bool SimHidBackend::GetPlugId(const std::wstring& path, std::string* id) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = plugIds_.find(path);
    if (it == plugIds_.end()) {
        return false;
    }
    *id = std::to_string(it->second);
    return true;
}

// The returned pointer keeps the device alive after the lock is released, even if another thread
// unplugs it meanwhile.
std::shared_ptr<SimDevice> SimHidBackend::Find(const std::wstring& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& device : devices_) {
        if (device->Config().path == path) {
            return device;
        }
    }
    return nullptr;
}

int SimHidBackend::OpenHandleCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(handles_.size());
}

void SimHidBackend::FailNextOpens(const std::wstring& path, int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces what was left of an earlier count instead of adding to it, so 0 cancels. The path
    // need not belong to a present device.
    failOpens_[path] = count;
}

std::vector<std::wstring> SimHidBackend::ListInterfaces() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::wstring> paths;
    // A device that vanished was pulled out: the system lists it no more.
    for (const auto& device : devices_) {
        if (!device->Vanished())
            paths.push_back(device->Config().path);
    }
    return paths;
}

HidHandle SimHidBackend::Open(const std::wstring& path, HidAccess access) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto failing = failOpens_.find(path);
    // Comes before the search, so a planned failure is used up even when no such device is
    // present. With a count of 2, two opens fail and the third goes on to the list.
    if (failing != failOpens_.end() && failing->second > 0) {
        --failing->second;
        lastOpenError = HidOpenError::kOther;
        return kNoHandle;
    }
    for (const auto& device : devices_) {
        if (device->Config().path == path && device->Config().openDenied) {
            lastOpenError = HidOpenError::kNoPermission;
            return kNoHandle;
        }
        // A vanished device stays on the list until RemoveDevice, but opening it fails as if it
        // were gone.
        if (device->Config().path == path && !device->Vanished()) {
            // Numbers are not reused, so a handle kept after Close finds nothing instead of
            // reaching a later open.
            const HidHandle handle = nextHandle_++;
            handles_.emplace(handle, OpenHandle{device, access, false});
            return handle;
        }
    }
    lastOpenError = HidOpenError::kOther;
    return kNoHandle;
}

HidOpenError SimHidBackend::LastOpenError() const {
    return lastOpenError;
}

void SimHidBackend::Close(HidHandle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    handles_.erase(handle);
}

// Writes *access only on success; the callers leave theirs uninitialised and must test the pointer
// first. The lock ends on return, so a slow transfer does not hold up other threads.
std::shared_ptr<SimDevice> SimHidBackend::Lookup(HidHandle handle, HidAccess* access) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = handles_.find(handle);
    if (it == handles_.end() || it->second.unplugged) {
        return nullptr;
    }
    *access = it->second.access;
    return it->second.device;
}

bool SimHidBackend::GetAttributes(HidHandle handle, HidAttributes* attributes) {
    HidAccess access;
    auto device = Lookup(handle, &access);
    if (device == nullptr || device->Vanished() || attributes == nullptr) {
        return false;
    }
    attributes->vendorId = device->Config().vendorId;
    attributes->productId = device->Config().productId;
    return true;
}

bool SimHidBackend::GetCaps(HidHandle handle, HidCaps* caps) {
    HidAccess access;
    auto device = Lookup(handle, &access);
    // A device with a report ID gives no lengths, though GetAttributes still answers for it.
    if (device == nullptr || device->Vanished() || caps == nullptr ||
        device->Config().reportId != 0) {
        return false;
    }
    caps->inputReportByteLength = device->Config().inputReportLength;
    caps->outputReportByteLength = device->Config().outputReportLength;
    caps->featureReportByteLength = device->Config().featureReportLength;
    return true;
}

bool SimHidBackend::GetSerialNumber(HidHandle handle, std::wstring* serial) {
    HidAccess access;
    auto device = Lookup(handle, &access);
    if (device == nullptr || device->Vanished() || serial == nullptr ||
        device->Config().serialNumber.empty()) {
        return false;
    }
    *serial = device->Config().serialNumber;
    return true;
}

bool SimHidBackend::PeekAttributes(const std::wstring& path, HidAttributes* attributes) {
    auto device = Find(path);
    if (device == nullptr || attributes == nullptr)
        return false;
    attributes->vendorId = device->Config().vendorId;
    attributes->productId = device->Config().productId;
    return true;
}

bool SimHidBackend::GetPort(const std::wstring& path, std::string* port) {
    auto device = Find(path);
    if (device == nullptr || device->Config().port.empty())
        return false;
    *port = device->Config().port;
    return true;
}

// The access mode is passed along unchecked, as in the three transfer methods below: whether it
// allows the transfer is left to the device.
bool SimHidBackend::SetOutputReport(HidHandle handle, const std::uint8_t* report,
                                    std::size_t length) {
    HidAccess access;
    auto device = Lookup(handle, &access);
    return device != nullptr &&
           device->HandleSend(SimTransferKind::kSetOutput, access, report, length);
}

bool SimHidBackend::GetInputReport(HidHandle handle, std::uint8_t* report, std::size_t length) {
    HidAccess access;
    auto device = Lookup(handle, &access);
    return device != nullptr &&
           device->HandleReceive(SimTransferKind::kGetInput, access, report, length);
}

bool SimHidBackend::SetFeature(HidHandle handle, const std::uint8_t* report, std::size_t length) {
    HidAccess access;
    auto device = Lookup(handle, &access);
    return device != nullptr &&
           device->HandleSend(SimTransferKind::kSetFeature, access, report, length);
}

bool SimHidBackend::GetFeature(HidHandle handle, std::uint8_t* report, std::size_t length) {
    HidAccess access;
    auto device = Lookup(handle, &access);
    return device != nullptr &&
           device->HandleReceive(SimTransferKind::kGetFeature, access, report, length);
}

std::wstring SimHidBackend::LockAnchor(const std::wstring& path) const {
    const std::shared_ptr<SimDevice> device = Find(path);
    return device != nullptr ? device->Config().lockAnchor : std::wstring();
}
