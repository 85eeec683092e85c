/*
 * Lets a test run the dialog on its own thread while the dialog's worker talks to a simulated
 * device. The gate stops the worker inside a chosen request, and the test waits for that, acts on
 * the window, then releases it. Worker progress arrives as posted messages, so the window changes
 * only while a pump dispatches them, and each pump records what the window shows after each
 * progress message. Gate state is shared under one mutex, and recorded boxes under another because
 * the worker can raise them.
 */
#include "run_window_fixture.h"

#include <windows.h>

#include <commctrl.h>
#include <dbt.h>

#include <chrono>

namespace {

// Generous bounds for things that take milliseconds; reaching one means a fault.
constexpr auto kHoldBound = std::chrono::seconds(30);
// Twice the hold bound, so a run whose hold times out after 30 s can still end before the pump
// gives up.
constexpr DWORD kRunBoundMs = 60000;

constexpr wchar_t kImagePath[] = L"C:\\roms\\fw.rom";
constexpr wchar_t kSettingsPath[] = L"C:\\work\\zelfw.cfg";

bool IsLastStateOfRun(int state) {
    return state == kProgressIdle || state == kProgressDownloadingFailed ||
           state == kProgressVerifyingFailed || state == kProgressSucceeded ||
           state == kProgressComparedOk;
}

// The settings file: the path as UTF-16LE text and one zero unit.
std::vector<std::uint8_t> SettingsFor(const std::wstring& path) {
    std::vector<std::uint8_t> bytes;
    // Low byte first: L'C' becomes 43 00. The 14-character image path plus the zero unit gives 30
    // bytes.
    for (wchar_t unit : path + L'\0') {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

}  // namespace

void GatedSimBackend::HoldAt(std::uint8_t command, int count, Hold hold,
                             std::function<bool()> releaseWhen) {
    std::lock_guard<std::mutex> lock(mutex_);
    command_ = command;
    remaining_ = count;
    hold_ = hold;
    releaseWhen_ = std::move(releaseWhen);
    held_ = false;
    // Arms the gate, which starts out released and lets everything pass until this call.
    released_ = false;
}

bool GatedSimBackend::WaitUntilHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    // held_ stays set after the release, so a worker that came and went before this call still
    // counts. No messages are dispatched here, so the worker's posts stay queued.
    return changed_.wait_for(lock, kHoldBound, [this] { return held_; });
}

void GatedSimBackend::Release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

bool GatedSimBackend::SetOutputReport(HidHandle handle, const std::uint8_t* report,
                                      std::size_t length) {
    HoldIfDue(report, Hold::kBeforeSend);
    const bool sent = SimHidBackend::SetOutputReport(handle, report, length);
    HoldIfDue(report, Hold::kAfterSend);
    return sent;
}

void GatedSimBackend::HoldIfDue(const std::uint8_t* report, Hold when) {
    // The window thread is the one that releases the gate, so holding it would stall until the
    // bound.
    if (::GetCurrentThreadId() == windowThread_)
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    // The countdown comes last, so only requests with the right command and phase use it up. Each
    // request passes here twice but counts once; with a count of 11, ten pass and the eleventh
    // brings it to 0.
    if (released_ || when != hold_ || report[1] != command_ || --remaining_ != 0)
        return;
    held_ = true;
    changed_.notify_all();
    // The release condition is polled: it watches state the gate is not told about.
    const auto deadline = std::chrono::steady_clock::now() + kHoldBound;
    // releaseWhen_ runs with mutex_ held, so it must not call back into the gate.
    while (!released_ && !(releaseWhen_ && releaseWhen_()) &&
           std::chrono::steady_clock::now() < deadline) {
        // Waiting gives up the mutex, which lets WaitUntilHeld() and Release() get in.
        changed_.wait_for(lock, std::chrono::milliseconds(1));
    }
    // One hold per HoldAt(), also when the condition or the deadline ended it.
    released_ = true;
}

const wchar_t RunWindowTest::kDevicePath[] = L"\\\\?\\hid#vid_0a12&pid_0001#run";

std::vector<std::uint8_t> RunWindowTest::TestImage() {
    std::vector<std::uint8_t> image(kImageSize);
    for (int i = 0; i < kImageSize; ++i)
        image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    image[4] = 3;  // revision 2.3
    image[5] = 2;
    image[10] = 0x34;  // build 0x1234
    image[11] = 0x12;
    image[0x7FC0] = 0xFF;  // the serial-number bytes a burn sets
    image[0x7FC1] = 0xFF;
    return image;
}

void RunWindowTest::SetUp() {
    previousBoxHandler_ = SetMessageBoxHandler(
        [this](HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
            std::lock_guard<std::mutex> lock(boxesMutex_);
            boxes_.push_back({owner, text, caption, type, ::IsWindow(hwnd_) != FALSE});
            return IDOK;
        });
    SimDeviceConfig config;
    config.path = kDevicePath;
    device_ = backend_.AddDevice(config);
    image_ = TestImage();
    files_.PutFile(kImagePath, image_);
    files_.PutFile(kSettingsPath, SettingsFor(kImagePath));

    dlg_ = std::make_unique<RunWindowDlg>(backend_, files_);
    ASSERT_TRUE(dlg_->Create());
    hwnd_ = dlg_->m_hWnd;
    // Activation loads the image named in the settings file.
    ::SendMessageW(hwnd_, WM_ACTIVATE, WA_ACTIVE, 0);
    PumpMessages(hwnd_);
    ASSERT_TRUE(Enabled(IDC_BURN));
}

void RunWindowTest::TearDown() {
    // A worker still held must go on first, since destroying the dialog waits for its run.
    backend_.Release();
    dlg_.reset();
    PumpMessages(nullptr);
    // Only after the dialog is gone, because a stopping burn can still raise a box.
    SetMessageBoxHandler(previousBoxHandler_);
}

void RunWindowTest::Click(int id) {
    ::SendMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(hwnd_, id)));
}

void RunWindowTest::SendDeviceChange() {
    ::SendMessageW(hwnd_, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
}

std::vector<ShownProgress> RunWindowTest::PumpUntilRunEnds() {
    std::vector<ShownProgress> shown;
    const DWORD start = ::GetTickCount();
    // Unsigned subtraction stays right when the tick count wraps.
    while (::GetTickCount() - start < kRunBoundMs) {
        MSG msg;
        if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            continue;
        }
        if (std::optional<ShownProgress> progress = Handle(msg)) {
            shown.push_back(*progress);
            if (IsLastStateOfRun(progress->state))
                return shown;
        }
    }
    ADD_FAILURE() << "the run did not end";
    return shown;
}

std::vector<ShownProgress> RunWindowTest::PumpQueued() {
    std::vector<ShownProgress> shown;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (std::optional<ShownProgress> progress = Handle(msg))
            shown.push_back(*progress);
    }
    return shown;
}

std::optional<ShownProgress> RunWindowTest::Handle(const MSG& msg) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
    // Checked after dispatching, so the values below are read once the window has handled the
    // message.
    if (msg.hwnd != hwnd_ || msg.message != UWM_PROGRESS)
        return std::nullopt;
    HWND bar = ::GetDlgItem(hwnd_, IDC_PROGRESS);
    return ShownProgress{static_cast<int>(msg.wParam),
                         msg.lParam,
                         Text(IDC_STATUS),
                         static_cast<int>(::SendMessageW(bar, PBM_GETPOS, 0, 0)),
                         static_cast<int>(::SendMessageW(bar, PBM_GETRANGE, FALSE, 0)),
                         Enabled(IDC_BURN),
                         Enabled(IDC_VERIFY),
                         dlg_->m_engine.IsBusy()};
}

std::vector<std::wstring> RunWindowTest::StatusSequence(const std::vector<ShownProgress>& shown) {
    std::vector<std::wstring> texts;
    for (const ShownProgress& entry : shown) {
        // Drops only neighbouring repeats; a text that comes back later is listed again.
        if (texts.empty() || texts.back() != entry.status)
            texts.push_back(entry.status);
    }
    return texts;
}
