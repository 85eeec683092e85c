#pragma once
// The main dialog with a simulated device and a loaded image, for driving Burn, Verify and
// closing from the window: a pump that records each progress message as the window shows
// it, a backend that can hold the worker at one of its requests, and a recorder of the
// message boxes.

#include <windows.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "main_dialog_fixture.h"
#include "ui/framework/message_box.h"

// The largest image there is.
constexpr int kImageSize = 32768;

class RunWindowDlg : public TestableTarvoDlg {
  public:
    using CTarvoDlg::m_engine;
    using TestableTarvoDlg::TestableTarvoDlg;

    // Runs on the worker after each of its posts, before the run checks whether to stop.
    // Set before the run starts.
    std::function<void(ProgressState, std::int32_t)> afterPost;

  protected:
    void PostProgress(ProgressState state, std::int32_t position) override {
        TestableTarvoDlg::PostProgress(state, position);
        if (afterPost)
            afterPost(state, position);
    }
};

// Holds the worker thread at one of its requests, so that a test acts on the window at a
// known point of a run. Requests made on the window's own thread always pass.
class GatedSimBackend : public SimHidBackend {
  public:
    enum class Hold { kBeforeSend, kAfterSend };

    // The count-th worker request with this command code from now on waits, before or after
    // it reaches the device, until Release() or until releaseWhen() turns true.
    void HoldAt(std::uint8_t command, int count, Hold hold,
                std::function<bool()> releaseWhen = nullptr);
    // Waits until the worker is held (bounded); false when it never got there.
    bool WaitUntilHeld();
    void Release();

    bool SetOutputReport(HidHandle handle, const std::uint8_t* report, std::size_t length) override;

  private:
    void HoldIfDue(const std::uint8_t* report, Hold when);

    const DWORD windowThread_ = ::GetCurrentThreadId();
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint8_t command_ = 0;
    int remaining_ = 0;
    Hold hold_ = Hold::kAfterSend;
    std::function<bool()> releaseWhen_;
    bool held_ = false;
    bool released_ = true;
};

// A progress message as the window shows it right after handling it.
struct ShownProgress {
    int state;
    LPARAM position;
    std::wstring status;
    int barPosition;
    int barTop;  // the upper end of the bar's range
    bool burnEnabled;
    bool verifyEnabled;
    // The run was still going after the message was handled (the display lags behind the
    // worker, so queued messages may be handled after it has finished).
    bool runGoing;
};

struct RecordedBox {
    HWND owner;
    std::wstring text;
    std::wstring caption;
    UINT type;
    bool windowOpen;  // the main window still existed while the box was up
};

class RunWindowTest : public testing::Test {
  protected:
    static const wchar_t kDevicePath[];

    void SetUp() override;
    void TearDown() override;

    // Revision "2.3", build "4660", byte 0 not 0xFF, 0xFF in the two serial-number bytes.
    static std::vector<std::uint8_t> TestImage();

    void Click(int id);
    // What Esc, the close box and Alt+F4 send.
    void Close() { ::SendMessageW(hwnd_, WM_COMMAND, IDCANCEL, 0); }
    // Handles one message at a time until the window has shown a run's last state (Idle,
    // a failure, Successed or Compared OK); a fault cannot hang the test.
    std::vector<ShownProgress> PumpUntilRunEnds();
    // Handles every message waiting, recording the progress messages as shown.
    std::vector<ShownProgress> PumpQueued();
    static std::vector<std::wstring> StatusSequence(const std::vector<ShownProgress>& shown);
    std::wstring Text(int id) const { return WindowText(::GetDlgItem(hwnd_, id)); }
    bool Enabled(int id) const { return ::IsWindowEnabled(::GetDlgItem(hwnd_, id)) != FALSE; }
    void SendDeviceChange();

    GatedSimBackend backend_;
    MemoryFileSystem files_;
    std::shared_ptr<SimDevice> device_;
    std::vector<std::uint8_t> image_;
    std::unique_ptr<RunWindowDlg> dlg_;
    HWND hwnd_ = nullptr;
    std::mutex boxesMutex_;
    std::vector<RecordedBox> boxes_;  // shown on the worker thread

  private:
    // Handles msg; for a progress message, what the window shows right after it.
    std::optional<ShownProgress> Handle(const MSG& msg);

    MessageBoxHandler previousBoxHandler_;
};
