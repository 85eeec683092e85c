#pragma once
// The list of programmable devices, the selected one and each device's lock.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "device/device_node.h"
#include "device/device_target.h"
#include "device/hid_backend.h"
#include "device/scoped_hid_handle.h"

// Decides from what an interface shows without any report (its path, its IDs, what its
// query handle reads) whether it is examined further; an interface it turns down gets no
// probe.
using InterfaceFilter =
    std::function<bool(const std::wstring& path, const HidAttributes& attributes, HidHandle query)>;

class DeviceLink {
  public:
    explicit DeviceLink(HidBackend& backend);
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // Frees the old list, then lists every present interface with a 65-byte output
    // (mode 1) or feature (mode 2) report that answers the probe, in enumeration order.
    // Returns the new head (null when none). Deselects.
    std::shared_ptr<DeviceNode> EnumerateDevices();
    // The same over the interfaces `admit` lets through (every one when it is empty).
    std::shared_ptr<DeviceNode> EnumerateDevices(const InterfaceFilter& admit);
    // Opens the node's handles for its mode and selects it. Always true. A node opened
    // before keeps its handles (they may be in use by a worker) and is only selected.
    bool OpenDevice(const std::shared_ptr<DeviceNode>& node);
    // Drops the list and the selection. Handles close once no worker holds their node.
    void FreeDeviceList();

    const std::shared_ptr<DeviceNode>& Head() const { return m_pHead; }
    // The selected node as a command target (invalid when nothing is selected).
    DeviceTarget Selected() const;

    // The lock of the device at path: one object for as long as any node of the path, or
    // anyone else, holds it, so a list rebuilt during a run shares the run's lock.
    std::shared_ptr<DeviceLock> LockFor(const std::wstring& path);
    HidBackend& Backend() { return m_backend; }

  private:
    ScopedHidHandle Open(const std::wstring& path, HidAccess access) {
        return ScopedHidHandle(m_backend, m_backend.Open(path, access));
    }

    HidBackend& m_backend;
    std::shared_ptr<DeviceNode> m_pHead;
    std::shared_ptr<DeviceNode> m_pSelected;
    std::map<std::wstring, std::weak_ptr<DeviceLock>> m_locks;  // by path
};

// The report mode an interface's report lengths allow: a 65-byte output report makes mode 1
// whatever the feature report; else a 65-byte feature report makes mode 2; else none.
ReportMode ModeForCaps(const HidCaps& caps);

// 0x1D, bytes 1D 80 C0 01: one locked exchange with the examination's handles.
bool ProbeDevice(DeviceLock& lock, HidBackend& backend, ReportMode mode,
                 const HidHandleSet& handles);
