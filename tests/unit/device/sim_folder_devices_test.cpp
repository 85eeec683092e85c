// Simulated devices kept as folders: the configuration file, arrival and removal of folders,
// the memory file that persists and the transcript that grows.

#include "sim/sim_folder_devices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../image/temp_dir.h"
#include "device/command_codes.h"
#include "device/device_link.h"

namespace {

namespace fs = std::filesystem;

struct ConfigCase {
    const char* text;
    std::uint16_t vendorId;
    std::uint16_t productId;
    bool paged;
    std::uint16_t output;
    std::uint16_t input;
    std::uint16_t feature;
    const wchar_t* serial;
};

TEST(SimFolderConfigTest, TakesGoodLinesAndSkipsBadOnes) {
    const ConfigCase cases[] = {
        {"", 0x0A12, 0x0001, false, 65, 65, 0, L""},
        {"vid=1234\npid=abcd\npaged=1\noutput=0\nfeature=65\nserial= SN 0042 \n", 0x1234, 0xABCD,
         true, 0, 65, 65, L"SN 0042"},
        {"  vid = 0x00ff \r\n# pid=9\r\npid=0002\r\ninput=0\r\n", 0x00FF, 0x0002, false, 65, 0, 0,
         L""},
        {"vid=1\nvid=2\nserial=A\nserial=B=C\n", 0x0002, 0x0001, false, 65, 65, 0, L"B=C"},
        // No '=', empty value, not a number, out of range, negative, trailing garbage, not
        // a number for a flag, an unknown key, no key, a serial with a control character:
        // each line is skipped.
        {"vid\npid=\nvid=zz\npid=10000\noutput=-1\nfeature=65x\npaged=yes\ncolour=3\n=5\n"
         "serial=ok\nserial=a\tb\n",
         0x0A12, 0x0001, false, 65, 65, 0, L"ok"},
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.text);
        const SimDeviceConfig config = SimFolderDevices::ParseConfig(c.text, L"\\\\?\\sim#x");
        EXPECT_EQ(config.path, L"\\\\?\\sim#x");
        EXPECT_EQ(config.vendorId, c.vendorId);
        EXPECT_EQ(config.productId, c.productId);
        EXPECT_EQ(config.paged, c.paged);
        EXPECT_EQ(config.outputReportLength, c.output);
        EXPECT_EQ(config.inputReportLength, c.input);
        EXPECT_EQ(config.featureReportLength, c.feature);
        EXPECT_EQ(config.serialNumber, c.serial);
    }
}

TEST(SimFolderConfigTest, TakesFaultsAndLatency) {
    const SimDeviceConfig config = SimFolderDevices::ParseConfig(
        "stuck=0100:00, 7fc0:12\nunplug_after=40\nlatency_us=250\nanswer=never\n"
        "ready=never\nunanswered=1d, 29\nanswer_delay_ms=30\ncontrol_timeout_ms=200\n"
        "open=denied\n",
        L"x");
    EXPECT_EQ(config.stuckBytes,
              (std::map<std::size_t, std::uint8_t>{{0x0100, 0x00}, {0x7FC0, 0x12}}));
    EXPECT_EQ(config.unplugAfter, 40);
    EXPECT_EQ(config.latency, std::chrono::microseconds(250));
    EXPECT_TRUE(config.neverAnswer);
    EXPECT_FALSE(config.garbageAnswers);
    EXPECT_TRUE(config.neverReady);
    EXPECT_EQ(config.unansweredCommands, (std::vector<std::uint8_t>{0x1D, 0x29}));
    EXPECT_EQ(config.answerDelay, std::chrono::milliseconds(30));
    EXPECT_EQ(config.unansweredTime, std::chrono::milliseconds(200));
    EXPECT_TRUE(config.openDenied);
    EXPECT_TRUE(SimFolderDevices::ParseConfig("answer=garbage\n", L"x").garbageAnswers);

    // A device that does not answer costs the kernel's control time-out unless told.
    const SimDeviceConfig plain = SimFolderDevices::ParseConfig("", L"x");
    EXPECT_EQ(plain.unansweredTime, std::chrono::milliseconds(5000));
    EXPECT_FALSE(plain.neverAnswer);
    EXPECT_FALSE(plain.openDenied);

    // Bad values: no colon, an address beyond the memory, a value above a byte, one bad
    // item among good ones, a negative count, not a number. Each line is skipped.
    const SimDeviceConfig bad = SimFolderDevices::ParseConfig(
        "stuck=0100\nstuck=8000:00\nstuck=0100:100\nstuck=0001:02,x\nunplug_after=-1\n"
        "latency_us=x\nanswer=sometimes\nunanswered=1d,zz\n",
        L"x");
    EXPECT_TRUE(bad.stuckBytes.empty());
    EXPECT_EQ(bad.unplugAfter, 0);
    EXPECT_EQ(bad.latency.count(), 0);
    EXPECT_FALSE(bad.neverAnswer);
    EXPECT_TRUE(bad.unansweredCommands.empty());
}

// Every key it does not know and every value it cannot read is named with what the key
// takes, so that a mistyped line is told, not silently dropped; the device host's keys are
// known.
TEST(SimFolderConfigTest, NamesUnknownKeysAndValuesItCannotReadWithWhatTheyTake) {
    std::vector<std::string> problems;
    SimFolderDevices::ParseConfig(
        "vid=1234\npid=abcd\npaged=1\noutput=0\ninput=65\nfeature=65\nbusy=2\n"
        "serial=SN 1\nport=1-2.3\nstuck=0100:00\nunplug_after=40\nlatency_us=250\n"
        "control_reports=0\nanswer=never\nready=never\nunanswered=1d,29\nanswer_delay_ms=5\n"
        "answer_pipe=control\nreport_ids=2\nopen=denied\ninterrupt_out=1\n"
        "control_timeout_ms=200\n# colour=3\n",
        L"x", &problems);
    EXPECT_EQ(problems, std::vector<std::string>{});

    SimFolderDevices::ParseConfig(
        "pid=\nvid=zz\ncolour=3\nlatncy_us=5\nserial=a\tb\nport=x\nstuck=0100\n"
        "unplug_after=-1\npaged=yes\nlatency_us=2000000\nanswer=sometimes\n"
        "control_timeout_ms=60001\nreport_ids=256\ninterrupt_out=2\nunanswered=\nvid=10000\n",
        L"x", &problems);
    EXPECT_EQ(problems, (std::vector<std::string>{
                            "cannot read pid='' (a number from 0 to ffff in hex)",
                            "cannot read vid='zz' (a number from 0 to ffff in hex)",
                            "unknown key 'colour'",
                            "unknown key 'latncy_us'",
                            "cannot read serial='a\tb' (text without control characters)",
                            "cannot read port='x' (a USB port such as 1-2.3)",
                            "cannot read stuck='0100' (ADDRESS:VALUE in hex, 0 to 7fff : 0 to ff)",
                            "unplug_after='-1' is out of range (0 to 2147483647)",
                            "cannot read paged='yes' (a number from 0 to 65535)",
                            "latency_us='2000000' is out of range (0 to 1000000)",
                            "cannot read answer='sometimes' (never, garbage)",
                            "control_timeout_ms='60001' is out of range (0 to 60000)",
                            "report_ids='256' is out of range (0 to 255)",
                            "interrupt_out='2' is out of range (0 to 1)",
                            "cannot read unanswered='' (command codes in hex, e.g. 1d,29)",
                            "vid='10000' is out of range (0 to ffff in hex)",
                        }));
}

std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The transcript line of a 0x17 write of `count` bytes (all `value`) at `address`.
std::string WriteLine(std::uint16_t address, int count, std::uint8_t value) {
    std::ostringstream line;
    char hex[4];
    const std::uint8_t head[4] = {0x17, static_cast<std::uint8_t>(address >> 8),
                                  static_cast<std::uint8_t>(address & 0xFF),
                                  static_cast<std::uint8_t>(count)};
    for (int i = 0; i < 64; ++i) {
        const std::uint8_t byte = i < 4 ? head[i] : (i < 4 + count ? value : 0);
        std::snprintf(hex, sizeof hex, i < 63 ? "%02X " : "%02X", byte);
        line << hex;
    }
    return line.str();
}

// A devices folder and the program's view of it; Restart() is a new run of the program
// over the same folder.
class SimFolderDevicesTest : public ::testing::Test {
  protected:
    SimFolderDevicesTest() { Restart(); }

    void Restart() {
        link_.reset();
        folders_.reset();
        backend_ = std::make_unique<SimHidBackend>();
        folders_ = std::make_unique<SimFolderDevices>(*backend_, Root());
        link_ = std::make_unique<DeviceLink>(*backend_);
    }

    fs::path Root() const { return dir_.Path() / "devices"; }

    void AddFolder(const std::string& name, const std::string& config) {
        fs::create_directories(Root() / name);
        std::ofstream(Root() / name / "device.cfg", std::ios::binary) << config;
    }

    // Lists the devices as the program does: "vid:pid:mode" of each, in order.
    std::vector<std::string> Listed() {
        std::vector<std::string> listed;
        for (auto node = link_->EnumerateDevices(); node; node = node->next) {
            char text[32];
            std::snprintf(text, sizeof text, "%04x:%04x:%d", unsigned(node->vendorId),
                          unsigned(node->productId), int(node->mode));
            listed.push_back(text);
        }
        return listed;
    }

    // Opens the first listed device.
    DeviceTarget OpenFirst() {
        auto head = link_->EnumerateDevices();
        EXPECT_NE(head, nullptr);
        link_->OpenDevice(head);
        return link_->Selected();
    }

    std::shared_ptr<SimDevice> Device(const std::string& name) const {
        return backend_->Find(L"\\\\?\\sim#" + std::wstring(name.begin(), name.end()));
    }

    TempDir dir_;
    std::unique_ptr<SimHidBackend> backend_;
    std::unique_ptr<SimFolderDevices> folders_;
    std::unique_ptr<DeviceLink> link_;
};

TEST_F(SimFolderDevicesTest, FirstStartMakesOneBlankDefaultDeviceLaterStartsDoNot) {
    folders_->EnsureDefaultDevice();
    EXPECT_TRUE(folders_->Scan());
    EXPECT_EQ(Listed(), std::vector<std::string>{"0a12:0001:1"});
    EXPECT_EQ(dir_.Read("devices/device1/memory.bin"),
              std::vector<std::uint8_t>(kSimMemorySize, 0xFF));

    // The user unplugs the only device; the next start keeps it unplugged.
    fs::remove_all(Root() / "device1");
    Restart();
    folders_->EnsureDefaultDevice();
    EXPECT_FALSE(folders_->Scan());
    EXPECT_TRUE(Listed().empty());
}

TEST_F(SimFolderDevicesTest, FoldersThatAppearOrGoAwayAreArrivalsAndRemovals) {
    AddFolder("b", "vid=0b0b\npid=0002\n");
    AddFolder("a", "vid=0a0a\npid=0001\noutput=0\ninput=0\nfeature=65\n");
    EXPECT_TRUE(folders_->Scan());
    EXPECT_FALSE(folders_->Scan());
    EXPECT_EQ(Listed(), (std::vector<std::string>{"0a0a:0001:2", "0b0b:0002:1"}));

    const DeviceTarget a = OpenFirst();
    std::uint8_t byte = 0;
    ASSERT_TRUE(a.ReadMemory(0, 1, &byte));
    fs::remove_all(Root() / "a");
    EXPECT_TRUE(folders_->Scan());
    EXPECT_FALSE(a.ReadMemory(0, 1, &byte));  // its open handles fail from now on
    EXPECT_EQ(Listed(), std::vector<std::string>{"0b0b:0002:1"});

    AddFolder("a", "vid=0a0a\n");
    EXPECT_TRUE(folders_->Scan());
    EXPECT_EQ(Listed(), (std::vector<std::string>{"0b0b:0002:1", "0a0a:0001:1"}));
}

// A folder removed while another program still has the device open is a device pulled out:
// every exchange fails from then on, before any scan has seen the folder go (never an answer
// from a stale copy of its memory).
TEST_F(SimFolderDevicesTest, ADeviceWhoseFolderIsGoneFailsEveryExchange) {
    AddFolder("a", "vid=0a12\npid=0001\n");
    ASSERT_TRUE(folders_->Scan());
    const DeviceTarget a = OpenFirst();
    std::uint8_t bytes[4] = {};
    ASSERT_TRUE(a.ReadMemory(0x1D80, 4, bytes));
    fs::remove_all(Root() / "a");
    EXPECT_FALSE(a.ReadMemory(0x1D80, 4, bytes));
    const std::uint8_t written[3] = {1, 2, 3};
    EXPECT_FALSE(a.WriteMemory(0x0100, written, 3));
    EXPECT_FALSE(a.ReadMemory(0, 1, bytes));
    EXPECT_FALSE(fs::exists(Root() / "a")) << "a write does not bring the folder back";
}

// A device whose device.cfg has a mistake is still plugged (the demo window shows it as
// ever); the mistake is kept, once, for a caller that tells the user.
TEST_F(SimFolderDevicesTest, ConfigProblemsAreKeptOnceWithTheirDevice) {
    AddFolder("a", "pid=0002\nlatncy_us=5\n");
    AddFolder("b", "pid=0003\n");
    EXPECT_TRUE(folders_->Scan());
    EXPECT_EQ(Listed().size(), 2u);
    const auto problems = folders_->TakeConfigProblems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].devicePath, L"\\\\?\\sim#a");
    EXPECT_EQ(problems[0].text,
              (Root() / "a" / "device.cfg").u8string() + ": unknown key 'latncy_us'");
    EXPECT_FALSE(folders_->Scan());
    EXPECT_TRUE(folders_->TakeConfigProblems().empty());
}

TEST_F(SimFolderDevicesTest, MemoryIsSavedWhenItChangesAndReloadedAtTheNextStart) {
    AddFolder("dev", "paged=1\n");
    folders_->Scan();
    const std::uint8_t data[3] = {0x12, 0x34, 0x56};
    ASSERT_TRUE(OpenFirst().WriteMemory(0x0100, data, 3));
    std::vector<std::uint8_t> expected(kSimMemorySize, 0xFF);
    std::copy(data, data + 3, expected.begin() + 0x0100);
    EXPECT_EQ(dir_.Read("devices/dev/memory.bin"), expected);

    Restart();
    folders_->Scan();
    EXPECT_EQ(Device("dev")->Memory(), expected);
    std::uint8_t read[3] = {};
    ASSERT_TRUE(OpenFirst().ReadMemory(0x0100, 3, read));
    EXPECT_EQ(std::vector<std::uint8_t>(read, read + 3), std::vector<std::uint8_t>(data, data + 3));
}

TEST_F(SimFolderDevicesTest, ShorterMemoryFileFillsMemoryFromAddressZeroAndIsNotBlanked) {
    AddFolder("dev", "");
    const std::vector<std::uint8_t> image = {1, 2, 3, 4, 7, 2, 0, 0, 0, 0, 0x2C, 0x01};
    dir_.Write("devices/dev/memory.bin", image);
    folders_->Scan();
    folders_->Persist();
    EXPECT_EQ(dir_.Read("devices/dev/memory.bin"), image);  // unchanged memory: not rewritten
    std::vector<std::uint8_t> expected(kSimMemorySize, 0xFF);
    std::copy(image.begin(), image.end(), expected.begin());
    EXPECT_EQ(Device("dev")->Memory(), expected);

    Device("dev")->SetMemory(0x7FFF, {0x00});
    expected[0x7FFF] = 0x00;
    EXPECT_EQ(dir_.Read("devices/dev/memory.bin"), expected);
}

// Two programs on one device folder: what one writes, the other reads at once, and a write
// changes only the bytes written, whatever the other program's copy held.
TEST_F(SimFolderDevicesTest, TwoProgramsOnOneFolderShareItsMemory) {
    AddFolder("dev", "paged=1\nstuck=0202:5a\n");
    folders_->Scan();
    SimHidBackend otherBackend;
    SimFolderDevices other(otherBackend, Root());
    other.Scan();
    DeviceLink otherLink(otherBackend);
    auto otherHead = otherLink.EnumerateDevices();
    ASSERT_NE(otherHead, nullptr);
    otherLink.OpenDevice(otherHead);
    const DeviceTarget theirs = otherLink.Selected();
    const DeviceTarget mine = OpenFirst();

    const std::uint8_t first[3] = {0x11, 0x22, 0x33};
    const std::uint8_t second[3] = {0x44, 0x55, 0x66};
    ASSERT_TRUE(mine.WriteMemory(0x0200, first, 3));
    ASSERT_TRUE(theirs.WriteMemory(0x0210, second, 3));
    std::uint8_t read[3] = {};
    ASSERT_TRUE(theirs.ReadMemory(0x0200, 3, read));
    EXPECT_EQ(std::vector<std::uint8_t>(read, read + 3),
              (std::vector<std::uint8_t>{0x11, 0x22, 0x5A}));  // the stuck cell keeps its value
    ASSERT_TRUE(mine.ReadMemory(0x0210, 3, read));
    EXPECT_EQ(std::vector<std::uint8_t>(read, read + 3),
              std::vector<std::uint8_t>(second, second + 3));

    std::vector<std::uint8_t> expected(kSimMemorySize, 0xFF);
    std::copy(first, first + 3, expected.begin() + 0x0200);
    expected[0x0202] = 0x5A;
    std::copy(second, second + 3, expected.begin() + 0x0210);
    EXPECT_EQ(dir_.Read("devices/dev/memory.bin"), expected);
    EXPECT_EQ(Device("dev")->Memory(), expected);
}

TEST_F(SimFolderDevicesTest, TranscriptAppendsOneHexLinePerRequestAcrossRuns) {
    AddFolder("dev", "");
    folders_->Scan();
    const std::uint8_t two[2] = {0xAB, 0xAB};
    DeviceTarget target = OpenFirst();
    folders_->Persist();  // the probe of the listing
    const std::size_t before = Lines(Root() / "dev" / "transcript.log").size();
    EXPECT_GT(before, 0u);
    ASSERT_TRUE(target.WriteMemory(0x1234, two, 2));
    folders_->Persist();
    folders_->Persist();      // nothing new: nothing appended
    target = DeviceTarget();  // lets go of the node before its backend goes
    Restart();
    folders_->Scan();
    const std::uint8_t one[1] = {0x05};
    ASSERT_TRUE(OpenFirst().WriteMemory(0x7FC0, one, 1));
    folders_->Persist();

    const std::vector<std::string> lines = Lines(Root() / "dev" / "transcript.log");
    ASSERT_GE(lines.size(), before + 2);
    EXPECT_EQ(lines[before], WriteLine(0x1234, 2, 0xAB));
    EXPECT_EQ(lines.back(), WriteLine(0x7FC0, 1, 0x05));
}

// The demo takes each device's requests from its watcher thread while a worker talks to the
// device: none may be lost between taking the transcript and clearing it. The taker runs
// flat out, so a gap between the two shows within a few rounds.
TEST(SimDeviceTranscriptTest, TakeRequestsLosesNothingSentMeanwhile) {
    constexpr int kRounds = 10;
    constexpr int kSends = 20000;
    SimDeviceConfig config;
    config.path = L"dev";
    for (int round = 0; round < kRounds; ++round) {
        SimDevice device(config);
        std::atomic<bool> done{false};
        std::thread worker([&] {
            HidReport request{};
            request[1] = kCommandPollReady;  // changes nothing
            for (int i = 0; i < kSends; ++i) {
                device.HandleSend(SimTransferKind::kSetOutput, HidAccess::kWrite, request.data(),
                                  request.size());
            }
            done = true;
        });
        std::size_t taken = 0;
        while (!done)
            taken += device.TakeRequests().size();
        worker.join();
        taken += device.TakeRequests().size();
        ASSERT_EQ(taken, std::size_t(kSends)) << "round " << round;
    }
}

}  // namespace
