#pragma once
// The seam to the operating system's HID stack. One implementation per platform
// (hid_backend_win32.cpp) plus the device simulator (src/sim). Every call answers
// true/false; nothing throws. Implementations must be safe to call from two threads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using HidHandle = std::intptr_t;
constexpr HidHandle kNoHandle = -1;  // same value as INVALID_HANDLE_VALUE

// The three ways an interface is opened.
enum class HidAccess {
    kQuery,          // no access rights: attributes, capabilities, feature reports
    kWrite,          // GENERIC_WRITE: output reports
    kReadOverlapped  // GENERIC_READ with FILE_FLAG_OVERLAPPED: input reports
};

struct HidAttributes {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

// Why an open failed, so a program can tell the user what to do about it.
enum class HidOpenError {
    kNone,
    kGone,          // the interface is not (or no longer) there
    kNoPermission,  // present, but this user may not open it
    kOther
};

struct HidCaps {
    std::uint16_t inputReportByteLength = 0;
    std::uint16_t outputReportByteLength = 0;
    std::uint16_t featureReportByteLength = 0;
};

class HidBackend {
  public:
    virtual ~HidBackend() = default;

    // Device paths of the present HID interfaces, in the platform's enumeration order.
    virtual std::vector<std::wstring> ListInterfaces() = 0;

    // Returns kNoHandle when the open fails.
    virtual HidHandle Open(const std::wstring& path, HidAccess access) = 0;
    // Why the calling thread's latest failed Open failed.
    virtual HidOpenError LastOpenError() const { return HidOpenError::kOther; }
    // Closing kNoHandle does nothing.
    virtual void Close(HidHandle handle) = 0;

    virtual bool GetAttributes(HidHandle handle, HidAttributes* attributes) = 0;
    virtual bool GetCaps(HidHandle handle, HidCaps* caps) = 0;
    // The interface's serial number string; false when it has none.
    virtual bool GetSerialNumber(HidHandle /*handle*/, std::wstring* /*serial*/) { return false; }
    // The vendor and product ID of a present interface without opening it (this user may not
    // be allowed to); false when the platform cannot tell them so.
    virtual bool PeekAttributes(const std::wstring& /*path*/, HidAttributes* /*attributes*/) {
        return false;
    }
    // Whether the interface's output reports travel over an interrupt OUT endpoint rather
    // than the control pipe; false when the platform cannot tell.
    virtual bool HasInterruptOutEndpoint(const std::wstring& /*path*/, bool* /*has*/) {
        return false;
    }
    // The USB port the interface's device is plugged into, as bus and port chain ("1-2.3":
    // bus 1, port 3 of the hub on port 2); the same socket gives the same text after every
    // replug. False when the platform cannot tell.
    virtual bool GetPort(const std::wstring& /*path*/, std::string* /*port*/) { return false; }
    // What tells this plug-in of the interface's device from an earlier one at the same port
    // and path (Linux: the USB device number, new at every enumeration). False when the
    // platform cannot tell.
    virtual bool GetPlugId(const std::wstring& /*path*/, std::string* /*id*/) { return false; }
    // What the user may want to hear about the HID stack, learnt while working (each thing
    // once); the call takes them.
    virtual std::vector<std::string> TakeNotices() { return {}; }
    // What names the interface's device for every program, for the device lock (see
    // CrossProcessLock). Empty: no other program can reach it.
    virtual std::wstring LockAnchor(const std::wstring& /*path*/) const { return std::wstring(); }

    virtual bool SetOutputReport(HidHandle handle, const std::uint8_t* report,
                                 std::size_t length) = 0;
    virtual bool GetInputReport(HidHandle handle, std::uint8_t* report, std::size_t length) = 0;
    virtual bool SetFeature(HidHandle handle, const std::uint8_t* report, std::size_t length) = 0;
    virtual bool GetFeature(HidHandle handle, std::uint8_t* report, std::size_t length) = 0;
};
