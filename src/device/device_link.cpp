#include "device/device_link.h"

#include <iterator>

#include "device/command_codes.h"
#include "device/report_channel.h"
#include "device/scoped_hid_handle.h"

ReportMode ModeForCaps(const HidCaps& caps) {
    if (caps.outputReportByteLength == kHidReportSize) {
        return kModeOutputInput;
    }
    if (caps.featureReportByteLength == kHidReportSize) {
        return kModeFeature;
    }
    return kModeNone;
}

DeviceLink::DeviceLink(HidBackend& backend) : m_backend(backend) {}

DeviceLink::~DeviceLink() {
    FreeDeviceList();
}

std::shared_ptr<DeviceNode> DeviceLink::EnumerateDevices() {
    return EnumerateDevices(InterfaceFilter());
}

std::shared_ptr<DeviceNode> DeviceLink::EnumerateDevices(const InterfaceFilter& admit) {
    FreeDeviceList();
    DeviceNode* tail = nullptr;
    for (const std::wstring& path : m_backend.ListInterfaces()) {
        // Every handle opened for the examination closes at the end of the iteration.
        ScopedHidHandle query = Open(path, HidAccess::kQuery);
        HidAttributes attributes;
        HidCaps caps;
        if (!query.IsValid() || !m_backend.GetAttributes(query.Get(), &attributes) ||
            !m_backend.GetCaps(query.Get(), &caps)) {
            continue;  // no known report lengths: cannot pass the capability test
        }
        const ReportMode mode = ModeForCaps(caps);
        if (mode == kModeNone || (admit && !admit(path, attributes, query.Get()))) {
            continue;
        }
        ScopedHidHandle write;
        ScopedHidHandle read;
        if (mode == kModeOutputInput) {
            write = Open(path, HidAccess::kWrite);
            read = Open(path, HidAccess::kReadOverlapped);
        }
        HidHandleSet examination{query.Get(), write.Get(), read.Get()};
        std::shared_ptr<DeviceLock> lock = LockFor(path);
        if (!ProbeDevice(*lock, m_backend, mode, examination)) {
            continue;
        }
        auto node = std::make_shared<DeviceNode>();
        node->lock = std::move(lock);
        node->vendorId = attributes.vendorId;
        node->productId = attributes.productId;
        node->mode = mode;
        node->path = path;
        if (tail == nullptr) {
            m_pHead = node;
        } else {
            tail->next = node;
        }
        tail = node.get();
    }
    return m_pHead;
}

bool DeviceLink::OpenDevice(const std::shared_ptr<DeviceNode>& node) {
    if (node != nullptr && !node->opened) {
        if (node->mode == kModeFeature) {
            node->featureHandle = Open(node->path, HidAccess::kQuery);
        } else {
            node->writeHandle = Open(node->path, HidAccess::kWrite);
            node->readHandle = Open(node->path, HidAccess::kReadOverlapped);
        }
        node->opened = true;
    }
    m_pSelected = node;
    return true;
}

void DeviceLink::FreeDeviceList() {
    m_pSelected.reset();
    // Unlink node by node: a node a worker still holds then keeps no other node (or its
    // handles) alive, and a long list is not destroyed recursively.
    std::shared_ptr<DeviceNode> node = std::move(m_pHead);
    while (node != nullptr) {
        node = std::move(node->next);
    }
}

DeviceTarget DeviceLink::Selected() const {
    if (m_pSelected == nullptr) {
        return DeviceTarget();
    }
    return DeviceTarget(&m_backend, m_pSelected);
}

std::shared_ptr<DeviceLock> DeviceLink::LockFor(const std::wstring& path) {
    std::shared_ptr<DeviceLock> lock = m_locks[path].lock();
    if (lock == nullptr) {
        lock = std::make_shared<DeviceLock>(m_backend.LockAnchor(path));
        m_locks[path] = lock;
    }
    // Forget the locks nobody holds any more.
    for (auto it = m_locks.begin(); it != m_locks.end();) {
        it = it->second.expired() ? m_locks.erase(it) : std::next(it);
    }
    return lock;
}

bool ProbeDevice(DeviceLock& lock, HidBackend& backend, ReportMode mode,
                 const HidHandleSet& handles) {
    HidReport request{};
    request[1] = kCommandProbe;
    request[2] = 0x80;
    request[3] = 0xC0;
    request[4] = 0x01;
    HidReport answer{};
    return LockedExchangeOnce(ExchangeChannel{&lock, &backend, mode, handles}, request, answer);
}
