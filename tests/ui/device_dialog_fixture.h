#pragma once
// The main dialog over simulated devices that exist before its window opens: plugging and
// unplugging them, the device-change message, a loaded image, and a run held busy.

#include <windows.h>

#include <dbt.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "main_dialog_fixture.h"
#include "resource.h"
#include "sim/sim_device.h"
#include "ui/framework/message_box.h"

// Adds what these tests drive directly: the engine (to wait for or hold a run).
class DeviceDialog : public TestableTarvoDlg {
  public:
    using CTarvoDlg::m_engine;
    using TestableTarvoDlg::TestableTarvoDlg;
};

// A simulated device and what the window shows for it.
struct DeviceSpec {
    const wchar_t* path;
    std::uint16_t vendorId;
    std::uint16_t productId;
    std::uint8_t revision[2];  // memory at 4 and 5: second number, first number
    std::uint8_t build[2];     // memory at 10 and 11: low byte, high byte
    const wchar_t* entry;      // its text in the drop-down list
    const wchar_t* revisionText;
    const wchar_t* buildText;
};

inline const DeviceSpec kDeviceA = {
    L"sim-a", 0x0A12, 0x0001, {2, 1}, {0x2C, 0x01}, L"VID_0a12   PID_0001", L"1.2", L"300"};
inline const DeviceSpec kDeviceB = {
    L"sim-b", 0xBEEF, 0x0102, {4, 3}, {0x01, 0x04}, L"VID_beef   PID_0102", L"3.4", L"1025"};

class DeviceDialogTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the device (kept for later plugs) and plugs it in, at the end of the
    // enumeration order or first.
    std::shared_ptr<SimDevice> AddDevice(const DeviceSpec& wanted, bool first = false);
    void OpenWindow();

    // The message the system sends to top-level windows when devices come or go.
    LRESULT DeviceChange(UINT event = DBT_DEVNODES_CHANGED);
    // A ROM image of length bytes (revision 7.3, build 4660), loaded as an activation does.
    void LoadImage(int length = 1000);
    // Starts a burn that stops, busy and holding no lock, before it reads back.
    void HoldBurn();
    // Lets a held burn go on and waits for its end.
    void ReleaseBurn();

    void Pump() { PumpMessages(hwnd_); }
    HWND Item(int id) const { return ::GetDlgItem(hwnd_, id); }
    std::wstring Text(int id) const { return WindowText(Item(id)); }
    bool Enabled(int id) const { return ::IsWindowEnabled(Item(id)) != FALSE; }
    std::vector<std::wstring> ListEntries() const;
    int ListSelection() const;

    SimHidBackend backend_;
    MemoryFileSystem files_;
    std::unique_ptr<DeviceDialog> dlg_;
    HWND hwnd_ = nullptr;
    // Boxes that would otherwise wait for a user.
    std::vector<std::wstring> boxes_;

  private:
    MessageBoxHandler oldHandler_;
    std::atomic<bool> held_{false};
    std::atomic<bool> release_{false};
};
