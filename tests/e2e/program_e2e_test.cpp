// The shipping program end to end: tarvo.exe under Wine finds, burns and verifies simulated
// devices through Wine's own HID stack (SetupAPI, hid.dll, winebus over hidraw), served by
// the device host. Each test starts the real program in a work directory of its own and
// drives its window from this process; devices are plugged and unplugged by moving their
// folders, and their memory is checked from outside. With TARVO_E2E_PLANTED_DLL set, a hid.dll
// that leaves a marker when loaded lies in each work directory: the program must not load it.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cli_program.h"
#include "device_folders.h"
#include "late_input_report.h"
#include "program_window.h"
#include "window_probe.h"
#include "resource.h"

namespace {

using std::chrono::seconds;

constexpr auto kRunTimeout = seconds(180);
const std::vector<std::wstring> kBurnEnds = {L"Successed", L"Downloading failed",
                                             L"Verifying failed"};
const std::vector<std::wstring> kVerifyEnds = {L"Compared OK", L"Verifying failed"};

// An image with revision 3.2 and build 517 (or the given ones) in its header.
std::vector<std::uint8_t> MakeImage(std::size_t length, unsigned seed, int major = 3, int minor = 2,
                                    int build = 517) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> image(length);
    for (auto& byte : image)
        byte = static_cast<std::uint8_t>(random());
    image[0] = 0x5A;  // never the blank value, so the commit of the first byte shows
    image[4] = static_cast<std::uint8_t>(minor);
    image[5] = static_cast<std::uint8_t>(major);
    image[10] = static_cast<std::uint8_t>(build & 0xFF);
    image[11] = static_cast<std::uint8_t>(build >> 8);
    // A burn leaves 0xFF at the first two bytes of the serial-number area; an image that
    // reaches them holds 0xFF there, so that a verify after the burn compares equal.
    for (std::size_t address : {0x7FC0u, 0x7FC1u}) {
        if (address < length)
            image[address] = 0xFF;
    }
    return image;
}

// A device memory holding the image, blank (0xFF) after it.
std::vector<std::uint8_t> MemoryHolding(const std::vector<std::uint8_t>& image) {
    std::vector<std::uint8_t> memory(32768, 0xFF);
    std::copy(image.begin(), image.end(), memory.begin());
    return memory;
}

std::string Config(int pid, bool featureReports, bool paged) {
    char text[128];
    std::snprintf(text, sizeof(text), "pid=%04x\noutput=%d\ninput=%d\nfeature=%d\npaged=%d\n", pid,
                  featureReports ? 0 : 65, featureReports ? 0 : 65, featureReports ? 65 : 0,
                  paged ? 1 : 0);
    return text;
}

std::wstring ProgramPath() {
    return ProgramUnderTest("TARVO_E2E_PROGRAM", L"src\\ui\\tarvo.exe");
}

// The planted hid.dll (a Windows path), or empty.
std::wstring PlantedDllPath() {
    const char* path = std::getenv("TARVO_E2E_PLANTED_DLL");
    return path == nullptr ? std::wstring() : std::wstring(path, path + std::strlen(path));
}

constexpr const wchar_t* kPlantedMarker = L"planted-hid-dll-ran.txt";

class ProgramEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(DeviceFolders::Root().empty()) << "run under tarvo-devicehost";
        wchar_t temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        workDir_ = std::wstring(temp) + L"tarvo-e2e-" + std::to_wstring(::GetCurrentProcessId()) +
                   L"-" + std::to_wstring(++runs_);
        ::CreateDirectoryW(workDir_.c_str(), nullptr);
        const std::wstring planted = PlantedDllPath();
        if (!planted.empty()) {
            ASSERT_TRUE(::CopyFileW(planted.c_str(), (workDir_ + L"\\hid.dll").c_str(), FALSE))
                << "cannot plant hid.dll";
        }
    }

    void TearDown() override {
        program_.reset();
        EXPECT_EQ(::GetFileAttributesW((workDir_ + L"\\" + kPlantedMarker).c_str()),
                  INVALID_FILE_ATTRIBUTES)
            << "tarvo.exe loaded the hid.dll in its current directory";
        for (const wchar_t* file :
             {L"image.rom", L"zelfw.cfg", L"cli.rom", L"hid.dll", kPlantedMarker})
            ::DeleteFileW((workDir_ + L"\\" + file).c_str());
        ::RemoveDirectoryW(workDir_.c_str());
    }

    // A file in the work directory; returns its path.
    std::wstring WriteFile(const std::wstring& name, const std::vector<std::uint8_t>& bytes) {
        const std::wstring path = workDir_ + L"\\" + name;
        std::ofstream(path.c_str(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // The image file, and the setting that names it, so that the program loads it at once.
    void ChooseImage(const std::vector<std::uint8_t>& image) {
        const std::wstring path = WriteFile(L"image.rom", image);
        std::ofstream settings((workDir_ + L"\\zelfw.cfg").c_str(), std::ios::binary);
        for (wchar_t c : path + L'\0') {
            settings.put(static_cast<char>(c & 0xFF));
            settings.put(static_cast<char>(c >> 8));
        }
    }

    void StartProgram() {
        program_ = std::make_unique<ProgramWindow>(ProgramPath(), workDir_);
        ASSERT_TRUE(program_->IsRunning()) << "tarvo.exe did not show its window";
    }

    // Clicks the button once it is enabled and returns the status line the run ends at.
    std::wstring Run(int button, const std::vector<std::wstring>& ends) {
        if (!program_->WaitUntil([&] { return program_->IsEnabled(button); }, seconds(20)))
            return L"(button disabled)";
        program_->Click(button);
        // The run's first message replaces whatever an earlier run left in the status line.
        program_->WaitUntil([&] { return !program_->IsEnabled(IDC_BURN); }, seconds(5));
        return program_->WaitForStatus(ends, kRunTimeout);
    }

    bool WaitForMemory(const std::wstring& device, const std::vector<std::uint8_t>& image) {
        return program_->WaitUntil([&] { return HoldsImage(devices_.Memory(device), image); },
                                   seconds(10));
    }

    static int runs_;
    std::wstring workDir_;
    DeviceFolders devices_;
    std::unique_ptr<ProgramWindow> program_;
};

int ProgramEndToEnd::runs_ = 0;

TEST_F(ProgramEndToEnd, ListsOneDeviceThenTwoAndShowsTheChosenDevicesTexts) {
    ASSERT_TRUE(devices_.Plug(L"a", Config(0x0001, true, false),
                              MemoryHolding(MakeImage(64, 1, 1, 7, 300))));
    ChooseImage(MakeImage(300, 2));
    StartProgram();
    EXPECT_EQ(program_->DeviceEntries(), (std::vector<std::wstring>{L"VID_0a12   PID_0001"}));
    EXPECT_EQ(program_->ChosenDevice(), 0);
    EXPECT_EQ(program_->Text(IDC_DEV_REVISION), L"1.7");
    EXPECT_EQ(program_->Text(IDC_DEV_BUILD), L"300");

    ASSERT_TRUE(devices_.Plug(L"b", Config(0x0002, false, false)));
    const std::vector<std::wstring> both = {L"VID_0a12   PID_0001", L"VID_0a12   PID_0002"};
    EXPECT_TRUE(
        program_->WaitUntil([&] { return program_->DeviceEntries() == both; }, seconds(10)));
    EXPECT_EQ(program_->ChosenDevice(), 0) << "the chosen device stays chosen";
    EXPECT_EQ(program_->Text(IDC_DEV_REVISION), L"1.7");
}

struct BurnCase {
    const char* name;
    std::size_t length;
    bool featureReports;  // mode 2; else output and input reports (mode 1)
    bool paged;
};

class BurnAndVerify : public ProgramEndToEnd, public ::testing::WithParamInterface<BurnCase> {
  protected:
    // Clicks the button and returns the status line the run ends at. A mode-1 run that
    // failed by Wine's late input report (the device holds what was written) is run again,
    // at most twice, and said.
    std::wstring RunPastLateAnswers(int button, const std::vector<std::wstring>& ends,
                                    const std::wstring& success,
                                    const std::vector<std::uint8_t>& image) {
        std::wstring ended = Run(button, ends);
        for (int retry = 1; retry <= kLateAnswerRetries && ended == L"Verifying failed"; ++retry) {
            const bool late = program_->WaitUntil(
                [&] {
                    return IsLateInputReport(!GetParam().featureReports, true,
                                             devices_.Memory(L"dev"), image);
                },
                seconds(10));
            if (!late)
                break;
            std::printf(
                "[   NOTE   ] %s: Wine handed on a late input report; the device holds "
                "what was written; running it again (%d of %d)\n",
                GetParam().name, retry, kLateAnswerRetries);
            if (!program_->ErrorBoxText().empty())
                program_->DismissErrorBox();
            if (!program_->WaitUntil([&] { return program_->IsEnabled(button); }, seconds(20)))
                return L"(button disabled)";
            program_->Click(button);
            // The new run's first message replaces the failure the last one left.
            program_->WaitUntil([&] { return program_->Text(IDC_STATUS) != ended; }, seconds(10));
            ended = program_->WaitForStatus(ends, kRunTimeout);
        }
        EXPECT_EQ(ended, success);
        return ended;
    }
};

TEST_P(BurnAndVerify, LeavesTheImageInTheDevice) {
    const BurnCase& c = GetParam();
    const std::vector<std::uint8_t> image = MakeImage(c.length, 3);
    ASSERT_TRUE(devices_.Plug(L"dev", Config(0x0001, c.featureReports, c.paged)));
    ChooseImage(image);
    StartProgram();

    RunPastLateAnswers(IDC_BURN, kBurnEnds, L"Successed", image);
    EXPECT_TRUE(WaitForMemory(L"dev", image)) << "memory.bin differs from the image";
    EXPECT_EQ(program_->ProgressPosition(), program_->ProgressHigh());
    EXPECT_EQ(program_->Text(IDC_DEV_REVISION), L"3.2");
    EXPECT_EQ(program_->Text(IDC_DEV_BUILD), L"517");

    RunPastLateAnswers(IDC_VERIFY, kVerifyEnds, L"Compared OK", image);
    EXPECT_EQ(program_->ErrorBoxText(), L"");
}

// Mode 1 under Wine answers an input-report request with the last report its HID bus read
// from the device, so its cases stay short; the whole memory goes through feature reports.
INSTANTIATE_TEST_SUITE_P(Devices, BurnAndVerify,
                         ::testing::Values(BurnCase{"Output300Direct", 300, false, false},
                                           BurnCase{"Output300Paged", 300, false, true},
                                           BurnCase{"Feature300Direct", 300, true, false},
                                           BurnCase{"Feature300Paged", 300, true, true},
                                           BurnCase{"Feature32kDirect", 32768, true, false},
                                           BurnCase{"Feature32kPaged", 32768, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramEndToEnd, VerifyFindsAByteChangedWhileTheDeviceWasUnplugged) {
    const std::vector<std::uint8_t> image = MakeImage(2000, 4);
    ASSERT_TRUE(devices_.Plug(L"dev", Config(0x0001, true, false), MemoryHolding(image)));
    ChooseImage(image);
    StartProgram();
    EXPECT_EQ(Run(IDC_VERIFY, kVerifyEnds), L"Compared OK");

    ASSERT_TRUE(devices_.Unplug(L"dev"));
    std::vector<std::uint8_t> memory = devices_.Memory(L"dev");
    ASSERT_EQ(memory.size(), 32768u);
    memory[1234] ^= 0x01;
    ASSERT_TRUE(devices_.WriteMemory(L"dev", memory));
    ASSERT_TRUE(devices_.Replug(L"dev"));

    EXPECT_EQ(Run(IDC_VERIFY, kVerifyEnds), L"Verifying failed");
}

TEST_F(ProgramEndToEnd, UnplugWhileIdleChoosesTheOtherDeviceAndShowsItsTexts) {
    ASSERT_TRUE(devices_.Plug(L"a", Config(0x0001, true, false),
                              MemoryHolding(MakeImage(64, 5, 1, 1, 11))));
    ASSERT_TRUE(
        devices_.Plug(L"b", Config(0x0002, true, true), MemoryHolding(MakeImage(64, 6, 2, 2, 22))));
    ChooseImage(MakeImage(300, 7));
    StartProgram();
    ASSERT_EQ(program_->DeviceEntries().size(), 2u);
    ASSERT_EQ(program_->Text(IDC_DEV_REVISION), L"1.1");

    ASSERT_TRUE(devices_.Unplug(L"a"));
    const std::vector<std::wstring> onlyB = {L"VID_0a12   PID_0002"};
    EXPECT_TRUE(
        program_->WaitUntil([&] { return program_->DeviceEntries() == onlyB; }, seconds(10)));
    EXPECT_EQ(program_->ChosenDevice(), 0);
    EXPECT_TRUE(program_->WaitUntil([&] { return program_->Text(IDC_DEV_REVISION) == L"2.2"; },
                                    seconds(5)));
    EXPECT_EQ(program_->Text(IDC_DEV_BUILD), L"22");
    EXPECT_EQ(program_->Text(IDC_STATUS), L"Idle");
    EXPECT_TRUE(program_->IsEnabled(IDC_BURN));
}

TEST_F(ProgramEndToEnd, UnplugDuringABurnEndsTheRunAndAReplugBurnsAgain) {
    const std::vector<std::uint8_t> image = MakeImage(32768, 8);
    ASSERT_TRUE(devices_.Plug(L"dev", Config(0x0001, true, true)));
    ChooseImage(image);
    StartProgram();
    program_->Click(IDC_BURN);
    ASSERT_TRUE(
        program_->WaitUntil([&] { return program_->ProgressPosition() >= 4096; }, seconds(60)));
    ASSERT_TRUE(devices_.Unplug(L"dev"));

    // A write that fails on the vanished device ends the burn as failed; a refresh that
    // finds no device first stops it quietly. Either way no box, and the window goes on.
    EXPECT_NE(program_->WaitForStatus({L"Downloading failed", L"Idle"}, seconds(30)), L"");
    EXPECT_TRUE(program_->IsResponsive());
    EXPECT_TRUE(
        program_->WaitUntil([&] { return program_->DeviceEntries().empty(); }, seconds(10)));
    EXPECT_EQ(program_->ErrorBoxText(), L"");
    EXPECT_FALSE(program_->IsEnabled(IDC_BURN));
    EXPECT_TRUE(program_->WaitUntil([&] { return devices_.Handles(L"dev") == 0; }, seconds(10)))
        << "handles still open on the unplugged device: " << devices_.Handles(L"dev");

    ASSERT_TRUE(devices_.Replug(L"dev"));
    EXPECT_TRUE(
        program_->WaitUntil([&] { return program_->DeviceEntries().size() == 1; }, seconds(10)));
    EXPECT_EQ(program_->ChosenDevice(), 0);
    EXPECT_EQ(Run(IDC_BURN, kBurnEnds), L"Successed");
    EXPECT_TRUE(WaitForMemory(L"dev", image));
}

// tarvo-cli.exe burns the device the window shows while the window rebuilds its device list
// again and again (probing the device and reading its texts): the two programs' exchanges
// stay whole, and the burn succeeds.
TEST_F(ProgramEndToEnd, TheWindowRefreshingItsListDoesNotDisturbTarvoClisBurn) {
    // A whole memory's burn: long enough for many refreshes however fast the machine is.
    const std::vector<std::uint8_t> image = MakeImage(32768, 9);
    ASSERT_TRUE(devices_.Plug(L"dev", Config(0x0001, true, false)));
    ChooseImage(MakeImage(300, 10));
    StartProgram();
    WriteFile(L"cli.rom", image);

    CliProgram cli(L"burn cli.rom --progress none", workDir_);
    ASSERT_TRUE(cli.IsRunning());
    int refreshes = 0;
    while (cli.IsRunning()) {
        program_->NotifyDeviceChange();
        ++refreshes;
        ::Sleep(50);
    }
    EXPECT_EQ(cli.Wait(seconds(10)), 0) << cli.Output();
    EXPECT_GT(refreshes, 10);
    EXPECT_TRUE(WaitForMemory(L"dev", image));
    EXPECT_TRUE(program_->IsResponsive());
}

// The window's Burn on a device tarvo-cli.exe is burning does not start: it ends as a run
// that failed at its first stage, and the device keeps what the command-line program wrote.
TEST_F(ProgramEndToEnd, TheWindowsBurnOnADeviceTarvoCliIsBurningFailsAtItsFirstStage) {
    const std::vector<std::uint8_t> cliImage = MakeImage(32768, 11);
    ASSERT_TRUE(devices_.Plug(L"dev", Config(0x0001, true, false) + "latency_us=300\n",
                              MemoryHolding(MakeImage(300, 12))));
    ChooseImage(MakeImage(300, 13));
    StartProgram();
    WriteFile(L"cli.rom", cliImage);

    CliProgram cli(L"burn cli.rom --progress none", workDir_);
    // Its burn has begun: address 0 holds 0xFF until it commits the first byte.
    ASSERT_TRUE(program_->WaitUntil(
        [&] {
            const std::vector<std::uint8_t> memory = devices_.Memory(L"dev");
            return !memory.empty() && memory[0] == 0xFF;
        },
        seconds(60)));
    ASSERT_TRUE(cli.IsRunning());

    EXPECT_EQ(Run(IDC_BURN, kBurnEnds), L"Downloading failed");
    EXPECT_EQ(program_->ErrorBoxText(), L"");
    EXPECT_EQ(cli.Wait(kRunTimeout), 0) << cli.Output();
    EXPECT_TRUE(WaitForMemory(L"dev", cliImage)) << "memory.bin differs from the CLI's image";
}

}  // namespace
