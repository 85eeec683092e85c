// list, info and wait, and what the user is told when a device cannot be opened.

#include <gtest/gtest.h>

#include <thread>

#include "cli_fixture.h"
#include "device/command_codes.h"

namespace {

TEST_F(CliTest, ListShowsEveryDeviceWithItsSerialNumberAndTexts) {
    auto a = AddDevice("a", 1, L"SN-\u00FC7", "1-2.3");
    auto b = AddDevice("b", 2);
    a->SetMemory(0, {0x5A});  // committed
    a->SetMemory(4, {0x02, 0x03});
    a->SetMemory(10, {0x05, 0x02});
    b->FailCommand(kCommandReadMemory, SimFault::kReceive, 100);
    const CliOutcome run = Run({"list"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    // Columns count characters: the u with diaeresis is two bytes but one column.
    EXPECT_EQ(lines[0],
              "INDEX  VID:PID    MODE          PORT   PATH       SERIAL  REVISION    BUILD");
    EXPECT_EQ(lines[1],
              "0      0a12:0001  output/input  1-2.3  \\\\?\\sim#a  SN-\xC3\xBC"
              "7   3.2         517");
    EXPECT_EQ(lines[2],
              "1      0a12:0002  output/input  -      \\\\?\\sim#b  -       unreadable  -");
}

TEST_F(CliTest, InfoTellsRevisionAndBuildOrThatTheDeviceDoesNotAnswer) {
    auto device = AddDevice("a");
    device->SetMemory(0, {0x5A});
    device->SetMemory(4, {0x07, 0x02});
    device->SetMemory(10, {0x2C, 0x01});
    const CliOutcome run = Run({"info"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "OK [0] 0a12:0001 \\\\?\\sim#a: revision 2.7, build 300\n");
    device->FailCommand(kCommandReadMemory, SimFault::kReceive, 100);
    const CliOutcome silent = Run({"info"});
    EXPECT_EQ(silent.exitCode, 1);
    EXPECT_NE(silent.out.find("FAILED [0] 0a12:0001 \\\\?\\sim#a: the device does not answer "
                              "memory reads"),
              std::string::npos)
        << silent.out;
}

// A burn that stopped before its commit leaves 0xFF at address 0 and the new revision
// fields: neither info nor list may pass that for a good device; the window is unchanged.
TEST_F(CliTest, InfoAndListTellADeviceWhoseBurnWasNotCommitted) {
    auto device = AddDevice("a");
    device->SetMemory(4, {0x07, 0x02});
    const CliOutcome info = Run({"info"});
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_EQ(info.out,
              "OK [0] 0a12:0001 \\\\?\\sim#a: revision 2.7, build 65535; not committed: address 0 "
              "holds 0xFF; burn it again\n");
    const auto list = Lines(Run({"list"}).out);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_NE(list[1].find("65535  not committed: address 0 holds 0xFF; burn it again"),
              std::string::npos)
        << list[1];
    for (const char* command : {"info", "list"}) {
        SCOPED_TRACE(command);
        const CliOutcome json = Run({"--json", command});
        EXPECT_NE(json.out.find("\"committed\":false"), std::string::npos) << json.out;
    }
    device->SetMemory(0, {0x00});
    EXPECT_NE(Run({"--json", "info"}).out.find("\"committed\":true"), std::string::npos);
}

TEST_F(CliTest, InterfacesRefusedForLackOfPermissionAreNamedWithTheFix) {
    AddDevice("a");
    auto denied = AddDevice("denied", 2);
    backend.Deny(denied->Config().path);
    const CliOutcome list = Run({"list"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(Lines(list.out).size(), 2u) << "the denied interface cannot be listed";
    EXPECT_NE(list.err.find("\\\\?\\sim#denied cannot be opened: permission denied"),
              std::string::npos)
        << list.err;
    EXPECT_NE(list.err.find("fix: grant the test access"), std::string::npos);

    const CliOutcome info = Run({"info", "--device", "0a12:0002"});
    EXPECT_EQ(info.exitCode, 3);
    EXPECT_NE(info.err.find("fix: grant the test access"), std::string::npos) << info.err;
}

TEST_F(CliTest, ASelectedDeviceThatCannotBeOpenedFailsWithTheFix) {
    SimDeviceConfig config;
    config.path = L"\\\\?\\sim#feature";
    config.outputReportLength = 0;
    config.featureReportLength = 65;
    sim.AddDevice(config);
    int opens = 0;
    // Enumeration and the serial number open the interface twice; the third open is the
    // one that would carry the exchanges.
    backend.refuseOpen = [&](const std::wstring&, HidAccess) { return ++opens >= 3; };
    const CliOutcome run = Run({"info"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("FAILED [0] 0a12:0001 \\\\?\\sim#feature: the device cannot be "
                           "opened: permission denied; fix: grant the test access"),
              std::string::npos)
        << run.out;
}

TEST_F(CliTest, WaitReturnsWhenADeviceArrives) {
    std::thread plug([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        AddDevice("late", 7);
    });
    const CliOutcome run = Run({"wait", "--device", "0a12:0007", "--wait", "60"});
    plug.join();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind("OK 0a12:0007 \\\\?\\sim#late: present", 0), 0u) << run.out;
}

// The quick commands have no chunk to stop after, but a Ctrl+C while they ran still ends
// the program with 130.
TEST_F(CliTest, ListInfoAndImageInfoAnswerCtrlCWithOneThirty) {
    AddDevice("a")->SetMemory(0, {0x5A});
    const std::string image = WriteImage("fw.rom", RandomImage(100));
    interrupt = true;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"list"}, {"info"}, {"image-info", image}, {"--json", "info"}}) {
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(Run(args).exitCode, 130);
    }
}

TEST_F(CliTest, WaitGoneReturnsWhenTheLastMatchingDeviceIsUnplugged) {
    AddDevice("kept", 2);
    AddDevice("a", 1);
    AddDevice("b", 1);
    std::thread unplug([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sim.RemoveDevice(L"\\\\?\\sim#a");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sim.RemoveDevice(L"\\\\?\\sim#b");
    });
    const CliOutcome run = Run({"wait", "--gone", "--device", "0a12:0001", "--wait", "60"});
    unplug.join();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(sim.Find(L"\\\\?\\sim#b") == nullptr);  // not before the last one left

    const CliOutcome stays = Run({"wait", "--gone", "--device", "0a12:0002", "--wait", "0.3"});
    EXPECT_EQ(stays.exitCode, 3);
    EXPECT_NE(stays.err.find("1 matching still present after 0.3 s"), std::string::npos)
        << stays.err;
}

// A device that is still attached but does not answer its probe (hung, busy) is not gone:
// the fixture's socket is not free.
TEST_F(CliTest, WaitGoneWaitsForADeviceThatIsAttachedButSilent) {
    AddDevice("hung", 1, L"", "1-1")->SetNeverAnswer(true);
    const CliOutcome run = Run({"wait", "--gone", "--port", "1-1", "--wait", "0.3"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("1 matching still present after 0.3 s"), std::string::npos) << run.err;
    const CliOutcome any = Run({"wait", "--gone", "--wait", "0"});
    EXPECT_EQ(any.exitCode, 3) << any.err;
    sim.RemoveDevice(L"\\\\?\\sim#hung");
    EXPECT_EQ(Run({"wait", "--gone", "--port", "1-1", "--wait", "0.3"}).exitCode, 0);
}

TEST_F(CliTest, WaitCountReturnsWhenThatManyMatchingDevicesArePresent) {
    AddDevice("a", 1);
    std::thread plug([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        AddDevice("b", 1);
    });
    const CliOutcome run = Run({"wait", "--count", "2", "--device", "0a12:0001", "--wait", "60"});
    plug.join();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Lines(run.out).size(), 2u) << run.out;

    const CliOutcome few = Run({"wait", "--count", "3", "--wait", "0.3"});
    EXPECT_EQ(few.exitCode, 3);
    EXPECT_NE(few.err.find("3 matching devices did not appear within 0.3 s: 2 present"),
              std::string::npos)
        << few.err;
}

TEST_F(CliTest, WaitTellsAPersonAtATerminalWhatItWaitsFor) {
    const CliOutcome logged = Run({"wait", "--wait", "0.1"});
    EXPECT_EQ(logged.err.find("waiting for"), std::string::npos) << logged.err;
    terminal = true;
    const CliOutcome shown = Run({"wait", "--gone", "--wait", "0", "--port", "1-1"});
    EXPECT_EQ(shown.err.find("waiting for"), std::string::npos);  // nothing there: done at once
    AddDevice("a", 1, L"", "1-1");
    const CliOutcome waits = Run({"wait", "--gone", "--wait", "0.1", "--port", "1-1"});
    EXPECT_NE(waits.err.find("tarvo-cli: waiting for no matching device left"), std::string::npos)
        << waits.err;
}

TEST_F(CliTest, WaitEndsOnItsTimeoutOrCtrlC) {
    const CliOutcome timeout = Run({"wait", "--wait", "0.3"});
    EXPECT_EQ(timeout.exitCode, 3);
    EXPECT_NE(timeout.err.find("no matching device appeared within 0.3 s"), std::string::npos)
        << timeout.err;

    std::thread press([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        interrupt = true;
    });
    const CliOutcome interrupted = Run({"wait"});
    press.join();
    EXPECT_EQ(interrupted.exitCode, 130);
    EXPECT_NE(interrupted.err.find("interrupted while waiting"), std::string::npos);
}

}  // namespace
