// Burn and Verify started from their buttons, the worker's progress as the window shows it,
// and closing or unplugging during a run.

#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "run_window_fixture.h"

namespace {

constexpr std::uint8_t kWriteMemory = 0x17;
constexpr std::uint8_t kReadMemory = 0x15;
// A burn's first write request is the 0xFF first byte, so its 11th writes bytes 540..599.
constexpr int kEleventhRequest = 11;
constexpr int kBytesThroughEleventhRequest = 600;
// Then 547 chunks in all; the next write commits the first byte.
constexpr int kCommitWrite = 1 + (kImageSize + 59) / 60 + 1;

using Texts = std::vector<std::wstring>;

int CountWritesTo(const SimDevice& device, int address) {
    int count = 0;
    for (const HidReport& request : device.Requests()) {
        if (request[1] == kWriteMemory && request[2] * 256 + request[3] == address)
            ++count;
    }
    return count;
}

// The device holds the image below `written` and is still blank from there on; byte 0 is
// held back as 0xFF until the commit.
void ExpectWrittenUpTo(const SimDevice& device, const std::vector<std::uint8_t>& image,
                       int written) {
    const std::vector<std::uint8_t> memory = device.Memory();
    EXPECT_EQ(memory[0], 0xFF);
    EXPECT_TRUE(std::equal(image.begin() + 1, image.begin() + written, memory.begin() + 1));
    EXPECT_TRUE(std::all_of(memory.begin() + written, memory.end(),
                            [](std::uint8_t byte) { return byte == 0xFF; }));
}

void ExpectNothingOfferedWhileTheRunGoes(const std::vector<ShownProgress>& shown) {
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i].runGoing) {
            ASSERT_FALSE(shown[i].burnEnabled || shown[i].verifyEnabled) << "message " << i;
        }
    }
}

TEST_F(RunWindowTest, BurnShowsEachStageAndTheNewDeviceTextsThenVerifyComparesTheMemory) {
    EXPECT_EQ(Text(IDC_DEV_REVISION), L"255.255");  // blank device

    Click(IDC_BURN);
    const std::vector<ShownProgress> burn = PumpUntilRunEnds();
    ASSERT_FALSE(burn.empty());
    EXPECT_EQ(StatusSequence(burn), (Texts{L"Downloading...", L"Verifying...", L"Successed"}));
    const auto lastWrite = std::find_if(burn.rbegin(), burn.rend(), [](const ShownProgress& p) {
        return p.state == kProgressDownloading;
    });
    ASSERT_NE(lastWrite, burn.rend());
    EXPECT_EQ(lastWrite->barPosition, kImageSize);
    EXPECT_EQ(lastWrite->barTop, kImageSize);
    ExpectNothingOfferedWhileTheRunGoes(burn);
    EXPECT_TRUE(burn.back().burnEnabled && burn.back().verifyEnabled);
    EXPECT_EQ(burn.back().barPosition, 1);
    EXPECT_EQ(burn.back().barTop, 1);
    EXPECT_EQ(Text(IDC_DEV_REVISION), L"2.3");
    EXPECT_EQ(Text(IDC_DEV_BUILD), L"4660");
    // The image holds 0xFF where the burn clears the serial number, so all of it matches.
    EXPECT_EQ(device_->Memory(), image_);
    EXPECT_EQ(CountWritesTo(*device_, 0x7FC0), 1);  // the clearing

    Click(IDC_VERIFY);
    const std::vector<ShownProgress> verify = PumpUntilRunEnds();
    ASSERT_FALSE(verify.empty());
    EXPECT_EQ(StatusSequence(verify), (Texts{L"Verifying...", L"Compared OK"}));
    EXPECT_EQ(verify.back().barPosition, 1);
    EXPECT_EQ(verify.back().barTop, 1);

    device_->SetMemory(0x4000, {static_cast<std::uint8_t>(image_[0x4000] ^ 0x01)});
    Click(IDC_VERIFY);
    const std::vector<ShownProgress> mismatch = PumpUntilRunEnds();
    ASSERT_FALSE(mismatch.empty());
    EXPECT_EQ(StatusSequence(mismatch), (Texts{L"Verifying...", L"Verifying failed"}));
    EXPECT_EQ(mismatch.back().barPosition, 0);
    EXPECT_TRUE(mismatch.back().burnEnabled && mismatch.back().verifyEnabled);
}

// A close during a run stops the worker at its next chunk and waits for it; a burn past its
// read-back runs to its end. Only a stopped burn brings the box, on the worker and with no
// owner; the window stays until it is answered.
struct CloseCase {
    const char* name;
    int button;  // 0: no run
    std::uint8_t heldCommand;
    int heldCount;
    const wchar_t* statusAtClose;
    bool box;
    int written;  // image bytes on the device afterwards, byte 0 held back unless all
};

class RunWindowCloseTest : public RunWindowTest, public testing::WithParamInterface<CloseCase> {};

TEST_P(RunWindowCloseTest, StopsTheRunAtItsNextChunkAndThenCloses) {
    const CloseCase& c = GetParam();
    if (c.button == IDC_VERIFY)
        device_->SetMemory(0, image_);
    if (c.button != 0) {
        // The worker waits after the held request until the close has asked it to stop.
        RunWindowDlg* dlg = dlg_.get();
        backend_.HoldAt(c.heldCommand, c.heldCount, GatedSimBackend::Hold::kAfterSend,
                        [dlg] { return dlg->m_engine.IsAbortRequested(); });
        Click(c.button);
        ASSERT_TRUE(backend_.WaitUntilHeld());
        PumpMessages(hwnd_);
    }
    EXPECT_EQ(Text(IDC_STATUS), c.statusAtClose);

    Close();
    EXPECT_FALSE(::IsWindow(hwnd_));
    EXPECT_EQ(dlg_->m_engine.IsAbortRequested(), c.button != 0);
    EXPECT_FALSE(dlg_->m_engine.IsBusy());
    if (c.written == kImageSize) {
        EXPECT_EQ(device_->Memory(), image_);
    } else if (c.button == IDC_BURN) {
        ExpectWrittenUpTo(*device_, image_, c.written);
    }
    std::lock_guard<std::mutex> lock(boxesMutex_);
    ASSERT_EQ(boxes_.size(), c.box ? 1u : 0u);
    if (c.box) {
        EXPECT_EQ(boxes_[0].owner, nullptr);
        EXPECT_EQ(boxes_[0].text, L"Downloading failed.");
        EXPECT_EQ(boxes_[0].caption, L"Error");
        EXPECT_EQ(boxes_[0].type, static_cast<UINT>(MB_OK));
        EXPECT_TRUE(boxes_[0].windowOpen);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RunWindowCloseTest,
    testing::Values(CloseCase{"Idle", 0, 0, 0, L"Idle", false, 0},
                    CloseCase{"BurnWriting", IDC_BURN, kWriteMemory, kEleventhRequest,
                              L"Downloading...", true, kBytesThroughEleventhRequest},
                    CloseCase{"BurnCommitting", IDC_BURN, kWriteMemory, kCommitWrite,
                              L"Verifying...", false, kImageSize},
                    CloseCase{"Verify", IDC_VERIFY, kReadMemory, kEleventhRequest, L"Verifying...",
                              false, kImageSize}),
    [](const testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

// The refresh after an unplug tells the run that no device is left. Seen at the end of a
// chunk, the burn stops quietly. A real unplug also makes the device's handles fail, so a
// chunk sent after the unplug fails first and the burn ends as a failed download.
struct UnplugCase {
    const char* name;
    GatedSimBackend::Hold unplugged;
    int lastState;
    const wchar_t* status;
    int written;
};

class RunWindowUnplugTest : public RunWindowTest, public testing::WithParamInterface<UnplugCase> {};

TEST_P(RunWindowUnplugTest, EndsTheBurnWithoutABox) {
    const UnplugCase& c = GetParam();
    backend_.HoldAt(kWriteMemory, kEleventhRequest, c.unplugged);
    Click(IDC_BURN);
    ASSERT_TRUE(backend_.WaitUntilHeld());
    ASSERT_TRUE(backend_.RemoveDevice(kDevicePath));
    SendDeviceChange();
    EXPECT_EQ(Text(IDC_STATUS), L"Idle");
    backend_.Release();

    const std::vector<ShownProgress> shown = PumpUntilRunEnds();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().state, c.lastState);
    EXPECT_EQ(Text(IDC_STATUS), c.status);
    EXPECT_FALSE(Enabled(IDC_BURN) || Enabled(IDC_VERIFY));
    EXPECT_TRUE(::IsWindow(hwnd_));
    ExpectWrittenUpTo(*device_, image_, c.written);
    std::lock_guard<std::mutex> lock(boxesMutex_);
    EXPECT_TRUE(boxes_.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RunWindowUnplugTest,
    testing::Values(UnplugCase{"RefreshSeenAtTheChunkEnd", GatedSimBackend::Hold::kAfterSend,
                               kProgressIdle, L"Idle", kBytesThroughEleventhRequest},
                    UnplugCase{"NextChunkSentToTheGoneDevice", GatedSimBackend::Hold::kBeforeSend,
                               kProgressDownloadingFailed, L"Downloading failed",
                               kBytesThroughEleventhRequest - 60}),
    [](const testing::TestParamInfo<UnplugCase>& info) { return std::string(info.param.name); });

// The last device goes away during a verify while the worker's progress messages still
// wait in the queue. The refresh shows "Idle" at once, the stopped verify posts nothing
// more, and the waiting messages leave the status line and the bar as they are. The next
// run shows its own state and range from its first message.
TEST_F(RunWindowTest, VerifyStoppedByAnUnplugStaysIdleAndTheNextRunShowsItself) {
    constexpr int kHeldPosition = 640;  // after the 11th read
    device_->SetMemory(0, image_);
    auto reached = std::make_shared<std::atomic<bool>>(false);
    RunWindowDlg* dlg = dlg_.get();
    dlg_->afterPost = [reached, dlg](ProgressState state, std::int32_t position) {
        if (state != kProgressVerifying || position != kHeldPosition)
            return;
        *reached = true;
        // Until the refresh has told the run that no device is left.
        for (int i = 0; i < 30000 && dlg->m_engine.IsDevicePresent(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    Click(IDC_VERIFY);
    for (int i = 0; i < 30000 && !*reached; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(*reached);
    HWND bar = ::GetDlgItem(hwnd_, IDC_PROGRESS);
    const LRESULT barAtUnplug = ::SendMessageW(bar, PBM_GETPOS, 0, 0);

    ASSERT_TRUE(backend_.RemoveDevice(kDevicePath));
    SendDeviceChange();
    EXPECT_EQ(Text(IDC_STATUS), L"Idle");
    dlg_->m_engine.WaitUntilIdle();
    const std::vector<ShownProgress> queued = PumpQueued();
    EXPECT_EQ(queued.size(), static_cast<std::size_t>(kHeldPosition / 64 + 1));
    for (const ShownProgress& shown : queued) {
        EXPECT_EQ(shown.status, L"Idle") << "(4, " << shown.position << ")";
        EXPECT_EQ(shown.barPosition, barAtUnplug) << "(4, " << shown.position << ")";
    }

    dlg_->afterPost = nullptr;
    ASSERT_TRUE(backend_.PlugDevice(device_));
    SendDeviceChange();
    ::SendMessageW(bar, PBM_SETRANGE32, 0, 5000);
    Click(IDC_VERIFY);
    const std::vector<ShownProgress> next = PumpUntilRunEnds();
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(next.front().status, L"Verifying...");
    EXPECT_EQ(next.front().barTop, kImageSize);
    EXPECT_EQ(next.back().status, L"Compared OK");
}

// A worker that cannot be started leaves the window as it was: no run, Burn and Verify
// still offered, and nothing thrown through the window procedure.
TEST_F(RunWindowTest, RunWhoseWorkerCannotStartLeavesTheWindowReady) {
    for (int button : {IDC_BURN, IDC_VERIFY}) {
        SCOPED_TRACE(button == IDC_BURN ? "Burn" : "Verify");
        dlg_->m_engine.SetThreadStarter(
            [](std::function<void()>) -> std::thread { throw std::bad_alloc(); });
        EXPECT_NO_THROW(Click(button));
        if (dlg_->m_engine.IsBusy()) {
            ADD_FAILURE() << "busy after a start that failed";
            // Its destructor would wait for ever for a run that never began.
            ::DestroyWindow(hwnd_);
            (void)dlg_.release();
            return;
        }
        PumpMessages(hwnd_);
        EXPECT_TRUE(Enabled(IDC_BURN) && Enabled(IDC_VERIFY));
        EXPECT_EQ(Text(IDC_STATUS), L"Idle");
    }

    dlg_->m_engine.SetThreadStarter(StartThread);
    Click(IDC_BURN);
    const std::vector<ShownProgress> shown = PumpUntilRunEnds();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().status, L"Successed");
}

// Two clicks before the first progress message has disabled the button: one run.
TEST_F(RunWindowTest, DoubleClickOnBurnStartsOneRun) {
    Click(IDC_BURN);
    Click(IDC_BURN);
    const std::vector<ShownProgress> shown = PumpUntilRunEnds();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().status, L"Successed");
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                            [](const ShownProgress& p) {
                                return p.state == kProgressDownloading && p.position == 0;
                            }),
              1);
    EXPECT_EQ(CountWritesTo(*device_, 0x7FC0), 1);  // one serial-number clearing
    EXPECT_EQ(device_->Memory(), image_);
}

// A device arriving during a burn is listed, but offers nothing until the run ends, and the
// run stays on the device it started on.
TEST_F(RunWindowTest, DeviceChangeDuringABurnEnablesNothingAndKeepsTheRunOnItsDevice) {
    backend_.HoldAt(kWriteMemory, kEleventhRequest, GatedSimBackend::Hold::kAfterSend);
    Click(IDC_BURN);
    ASSERT_TRUE(backend_.WaitUntilHeld());
    SimDeviceConfig config;
    config.path = L"\\\\?\\hid#vid_0a12&pid_0002#arrived";
    config.productId = 0x0002;
    const std::shared_ptr<SimDevice> arrived = backend_.AddDevice(config, /*first=*/true);
    SendDeviceChange();
    EXPECT_EQ(::SendMessageW(::GetDlgItem(hwnd_, IDC_DEVICE_LIST), CB_GETCOUNT, 0, 0), 2);
    EXPECT_FALSE(Enabled(IDC_BURN) || Enabled(IDC_VERIFY));
    backend_.Release();

    const std::vector<ShownProgress> shown = PumpUntilRunEnds();
    ASSERT_FALSE(shown.empty());
    ExpectNothingOfferedWhileTheRunGoes(shown);
    EXPECT_EQ(shown.back().status, L"Successed");
    EXPECT_TRUE(Enabled(IDC_BURN) && Enabled(IDC_VERIFY));
    EXPECT_EQ(device_->Memory(), image_);
    for (const HidReport& request : arrived->Requests()) {
        EXPECT_NE(request[1], kWriteMemory);
    }
    EXPECT_EQ(arrived->Memory(), std::vector<std::uint8_t>(kSimMemorySize, 0xFF));
}

}  // namespace
