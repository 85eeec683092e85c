#include "device_dialog_fixture.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace {

std::mutex g_boxesMutex;

}  // namespace

void DeviceDialogTest::SetUp() {
    // No box may wait for a user; any box that comes up fails the test in TearDown.
    oldHandler_ =
        SetMessageBoxHandler([this](HWND, const std::wstring& text, const std::wstring&, UINT) {
            std::lock_guard<std::mutex> lock(g_boxesMutex);
            boxes_.push_back(text);
            return IDOK;
        });
}

void DeviceDialogTest::TearDown() {
    if (dlg_) {
        // A held burn ends on its own, so closing stops no run.
        release_ = true;
        dlg_->m_engine.WaitUntilIdle();
        dlg_.reset();
        Pump();
    }
    SetMessageBoxHandler(oldHandler_);
    std::lock_guard<std::mutex> lock(g_boxesMutex);
    EXPECT_TRUE(boxes_.empty()) << "a message box came up";
}

std::shared_ptr<SimDevice> DeviceDialogTest::AddDevice(const DeviceSpec& wanted, bool first) {
    SimDeviceConfig config;
    config.path = wanted.path;
    config.vendorId = wanted.vendorId;
    config.productId = wanted.productId;
    std::shared_ptr<SimDevice> device = backend_.AddDevice(config, first);
    if (device) {
        device->SetMemory(4, {wanted.revision[0], wanted.revision[1]});
        device->SetMemory(10, {wanted.build[0], wanted.build[1]});
    }
    return device;
}

void DeviceDialogTest::OpenWindow() {
    dlg_ = std::make_unique<DeviceDialog>(backend_, files_);
    ASSERT_TRUE(dlg_->Create());
    hwnd_ = dlg_->m_hWnd;
    Pump();
}

LRESULT DeviceDialogTest::DeviceChange(UINT event) {
    const LRESULT result = ::SendMessageW(hwnd_, WM_DEVICECHANGE, event, 0);
    Pump();
    return result;
}

void DeviceDialogTest::LoadImage(int length) {
    std::vector<std::uint8_t> image(length);
    for (int i = 0; i < length; ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    const std::uint8_t header[][2] = {{4, 3}, {5, 7}, {10, 0x34}, {11, 0x12}};
    for (const auto& byte : header) {
        if (byte[0] < length)
            image[byte[0]] = byte[1];
    }
    const std::wstring path = L"C:\\work\\fw.rom";
    files_.PutFile(path, image, 132000000000000000ull);
    dlg_->m_strFilePath = path;
    ::SendMessageW(hwnd_, WM_ACTIVATE, WA_ACTIVE, 0);
    Pump();
}

void DeviceDialogTest::HoldBurn() {
    // Burn pauses to let the device settle before its read-back, outside the lock.
    dlg_->m_engine.SetPauseFunction([this](std::chrono::milliseconds) {
        held_ = true;
        while (!release_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    ::SendMessageW(hwnd_, WM_COMMAND, IDC_BURN, 0);
    ASSERT_TRUE(dlg_->m_engine.IsBusy());
    for (int i = 0; i < 10000 && !held_; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(held_) << "the burn never reached its read-back";
    Pump();
}

void DeviceDialogTest::ReleaseBurn() {
    release_ = true;
    dlg_->m_engine.WaitUntilIdle();
    Pump();
}

std::vector<std::wstring> DeviceDialogTest::ListEntries() const {
    HWND list = Item(IDC_DEVICE_LIST);
    std::vector<std::wstring> entries;
    const int count = static_cast<int>(::SendMessageW(list, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        std::wstring text(::SendMessageW(list, CB_GETLBTEXTLEN, i, 0) + 1, L'\0');
        ::SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(&text[0]));
        text.resize(text.find(L'\0'));
        entries.push_back(text);
    }
    return entries;
}

int DeviceDialogTest::ListSelection() const {
    return static_cast<int>(::SendMessageW(Item(IDC_DEVICE_LIST), CB_GETCURSEL, 0, 0));
}
