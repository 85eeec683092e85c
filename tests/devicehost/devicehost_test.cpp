// The device host's nodes through the real system calls, from inside its mock environment:
// what a hidraw user (the Linux backend, Wine's HID bus) sees of a simulated device.

#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <poll.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/command_codes.h"
#include "devicehost_fixture.h"
#include "hidraw_calls.h"

namespace {

constexpr std::size_t kMemorySize = 32768;
constexpr int kWaitMs = 5000;  // for an answer that must come
constexpr int kQuietMs = 100;  // for an answer that must not come

std::string Hex(const HidReport& request) {
    std::string line;
    char digits[4];
    for (std::size_t i = 1; i < request.size(); ++i) {
        std::snprintf(digits, sizeof digits, i + 1 < request.size() ? "%02X " : "%02X", request[i]);
        line += digits;
    }
    return line;
}

std::string IoctlString(int fd, unsigned long request) {
    char text[256] = {};
    return ioctl(fd, request, text) >= 0 ? std::string(text) : "<failed>";
}

class DeviceHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(DeviceHostFolders::Root().empty()) << "run under tarvo-devicehost";
    }

    // Sends the request with `send`, then the device's answer with `receive`; the answer
    // payload (64 bytes) or empty.
    std::vector<std::uint8_t> Exchange(int fd, HidReport request, unsigned long send,
                                       unsigned long receive) {
        if (Ioctl(fd, send, request.data()).result != 65)
            return {};
        HidReport answer{};
        if (Ioctl(fd, receive, answer.data()).result != 65)
            return {};
        return std::vector<std::uint8_t>(answer.begin() + 1, answer.end());
    }

    // Writes the request as an output report and reads the input report that answers it.
    std::vector<std::uint8_t> WriteAndRead(int fd, const HidReport& request) {
        if (WriteReport(fd, request.data(), request.size()).result != 65 || !Readable(fd, kWaitMs))
            return {};
        std::vector<std::uint8_t> answer(64);
        if (ReadReport(fd, answer.data(), answer.size()).result != 64)
            return {};
        return answer;
    }

    DeviceHostFolders devices_;
};

struct DescriptorCase {
    const char* config;
    std::vector<int> lengths;  // input, output, feature
};

TEST_F(DeviceHostTest, NodeDescribesTheDeviceAsItsFolderSays) {
    const DescriptorCase cases[] = {
        {"", {65, 65, 0}},
        {"output=0\ninput=0\nfeature=65\n", {0, 0, 65}},
        {"input=33\noutput=9\nfeature=65\n", {33, 9, 65}},
    };
    for (const DescriptorCase& c : cases) {
        SCOPED_TRACE(c.config);
        const std::string node = devices_.Plug("lengths", c.config);
        ASSERT_FALSE(node.empty());
        NodeFd fd(node);
        ASSERT_GE(fd.get(), 0);
        EXPECT_EQ(ReportLengthsOf(Descriptor(fd.get())), c.lengths);
        ASSERT_TRUE(devices_.Unplug("lengths"));
    }

    const std::string node = devices_.Plug("ids", "vid=1234\npid=00ab\nserial=SN-7\n");
    NodeFd fd(node);
    hidraw_devinfo info{};
    ASSERT_EQ(Ioctl(fd.get(), HIDIOCGRAWINFO, &info), (CallResult{0, 0}));
    EXPECT_EQ(info.bustype, 3u);  // BUS_USB
    EXPECT_EQ(static_cast<std::uint16_t>(info.vendor), 0x1234);
    EXPECT_EQ(static_cast<std::uint16_t>(info.product), 0x00AB);
    EXPECT_NE(IoctlString(fd.get(), HIDIOCGRAWNAME(256)).find("ids"), std::string::npos);
    EXPECT_EQ(IoctlString(fd.get(), HIDIOCGRAWUNIQ(256)), "SN-7");
    EXPECT_FALSE(IoctlString(fd.get(), HIDIOCGRAWPHYS(256)).empty());

    // What libudev (and a udev rule, and Wine) sees: the hid parent and the USB device.
    udev* context = udev_new();
    udev_device* hidraw =
        udev_device_new_from_subsystem_sysname(context, "hidraw", node.substr(5).c_str());
    ASSERT_NE(hidraw, nullptr);
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(hidraw, "hid", nullptr);
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(hidraw, "usb", "usb_device");
    ASSERT_NE(hid, nullptr);
    ASSERT_NE(usb, nullptr);
    EXPECT_STREQ(udev_device_get_property_value(hid, "HID_ID"), "0003:00001234:000000AB");
    EXPECT_STREQ(udev_device_get_property_value(hid, "HID_UNIQ"), "SN-7");
    EXPECT_STREQ(udev_device_get_sysattr_value(usb, "idVendor"), "1234");
    EXPECT_STREQ(udev_device_get_sysattr_value(usb, "idProduct"), "00ab");
    EXPECT_STREQ(udev_device_get_devnode(hidraw), node.c_str());
    udev_device_unref(hidraw);
    udev_unref(context);
}

TEST_F(DeviceHostTest, FeatureReportsReachTheDeviceModel) {
    NodeFd fd(devices_.Plug("feature", "output=0\ninput=0\nfeature=65\n"));
    const HidReport write = Request(kCommandWriteMemory, 0x0100, 3, {0x12, 0x34, 0x56});
    ASSERT_EQ(Ioctl(fd.get(), HIDIOCSFEATURE(65), const_cast<std::uint8_t*>(write.data())),
              (CallResult{65, 0}));
    // Persisted before the call returned.
    const std::vector<std::uint8_t> memory = devices_.Memory("feature");
    ASSERT_EQ(memory.size(), kMemorySize);
    EXPECT_EQ(std::vector<std::uint8_t>(memory.begin() + 0x0100, memory.begin() + 0x0104),
              (std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0xFF}));

    const HidReport read = Request(kCommandReadMemory, 0x0100, 4);
    const std::vector<std::uint8_t> answer =
        Exchange(fd.get(), read, HIDIOCSFEATURE(65), HIDIOCGFEATURE(65));
    ASSERT_EQ(answer.size(), 64u);
    EXPECT_EQ(std::vector<std::uint8_t>(answer.begin(), answer.begin() + 5),
              (std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0xFF, 0x00}));
    EXPECT_EQ(devices_.Transcript("feature"), (std::vector<std::string>{Hex(write), Hex(read)}));
}

TEST_F(DeviceHostTest, OutputReportsAreAnsweredByInputReports) {
    std::vector<std::uint8_t> image(16, 0xA5);
    NodeFd fd(devices_.Plug("output", "", image));
    const HidReport read = Request(kCommandReadMemory, 0x000E, 4);
    const std::vector<std::uint8_t> expected = {0xA5, 0xA5, 0xFF, 0xFF, 0x00};

    std::vector<std::uint8_t> answer = WriteAndRead(fd.get(), read);
    ASSERT_EQ(answer.size(), 64u);
    EXPECT_EQ(std::vector<std::uint8_t>(answer.begin(), answer.begin() + 5), expected);

    // The same request over the control pipe.
    answer = Exchange(fd.get(), read, HIDIOCSOUTPUT(65), HIDIOCGINPUT(65));
    ASSERT_EQ(answer.size(), 64u);
    EXPECT_EQ(std::vector<std::uint8_t>(answer.begin(), answer.begin() + 5), expected);
    EXPECT_FALSE(Readable(fd.get(), kQuietMs));  // no input report for a control request

    // Unread answers wait in order, one report per read; a short read drops the rest of
    // its report, as hidraw does.
    for (std::uint16_t address : {0x0000, 0x000F}) {
        const HidReport request = Request(kCommandReadMemory, address, 1);
        ASSERT_EQ(WriteReport(fd.get(), request.data(), request.size()).result, 65);
    }
    std::uint8_t first[2] = {};
    std::uint8_t second[64] = {};
    ASSERT_TRUE(Readable(fd.get(), kWaitMs));
    EXPECT_EQ(ReadReport(fd.get(), first, sizeof first).result, 2);
    ASSERT_TRUE(Readable(fd.get(), kWaitMs));
    EXPECT_EQ(ReadReport(fd.get(), second, sizeof second).result, 64);
    EXPECT_EQ(first[0], 0xA5);
    EXPECT_EQ(second[0], 0xA5);
    EXPECT_EQ(second[1], 0x00);
    EXPECT_FALSE(Readable(fd.get(), kQuietMs));
}

TEST_F(DeviceHostTest, MalformedTransfersFailLikeTheKernelAndTheDeviceRefuseThem) {
    NodeFd both(devices_.Plug("both", "feature=65\n"));
    NodeFd featureOnly(devices_.Plug("featureonly", "output=0\ninput=0\nfeature=65\n"));
    HidReport report = Request(kCommandProbe, 0, 0);
    HidReport numbered = report;
    numbered[0] = 1;
    std::uint8_t big[100] = {};
    struct Case {
        const char* what;
        CallResult result;
        CallResult expected;
    };
    const Case cases[] = {
        {"1-byte write", WriteReport(both.get(), report.data(), 1), {-1, EINVAL}},
        {"64-byte write", WriteReport(both.get(), report.data(), 64), {-1, EPIPE}},
        {"numbered report", WriteReport(both.get(), numbered.data(), 65), {-1, EPIPE}},
        {"write without output report",
         WriteReport(featureOnly.get(), report.data(), 65),
         {-1, EPIPE}},
        {"1-byte feature", Ioctl(both.get(), HIDIOCSFEATURE(1), report.data()), {-1, EINVAL}},
        {"64-byte feature", Ioctl(both.get(), HIDIOCSFEATURE(64), report.data()), {-1, EPIPE}},
        {"100-byte get feature", Ioctl(both.get(), HIDIOCGFEATURE(100), big), {-1, EPIPE}},
        {"numbered feature", Ioctl(both.get(), HIDIOCSFEATURE(65), numbered.data()), {-1, EPIPE}},
        {"get input without input report",
         Ioctl(featureOnly.get(), HIDIOCGINPUT(65), big),
         {-1, EPIPE}},
        {"set input report", Ioctl(both.get(), HIDIOCSINPUT(65), report.data()), {-1, EPIPE}},
        {"unknown hidraw ioctl",
         Ioctl(both.get(), _IOC(_IOC_READ, 'H', 0x30, 8), big),
         {-1, ENOTTY}},
        {"unknown hidraw ioctl that writes",
         Ioctl(both.get(), _IOC(_IOC_WRITE, 'H', 0x30, 8), big),
         {-1, EINVAL}},
        {"terminal ioctl", Ioctl(both.get(), TCGETS, big), {-1, EINVAL}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
    // The host went on serving.
    EXPECT_EQ(WriteAndRead(both.get(), report).size(), 64u);
}

TEST_F(DeviceHostTest, TestControlsShapeWhatTheNodeAndDeviceDo) {
    const HidReport probe = Request(kCommandProbe, 0, 0);
    const HidReport read = Request(kCommandReadMemory, 0, 1);
    HidReport answer{};

    // A kernel before 5.11: no control-pipe requests for output and input reports.
    NodeFd old(devices_.Plug("old", "control_reports=0\n"));
    EXPECT_EQ(Ioctl(old.get(), HIDIOCSOUTPUT(65), const_cast<std::uint8_t*>(probe.data())),
              (CallResult{-1, EINVAL}));
    EXPECT_EQ(Ioctl(old.get(), HIDIOCGINPUT(65), answer.data()), (CallResult{-1, EINVAL}));
    EXPECT_EQ(WriteAndRead(old.get(), probe).size(), 64u);

    // A device that does not respond: every control transfer fails after the time-out (a
    // write too, without an interrupt OUT endpoint); over one, a write goes out unanswered.
    NodeFd mute(devices_.Plug("mute", "feature=65\nanswer=never\ncontrol_timeout_ms=50\n"));
    EXPECT_EQ(WriteReport(mute.get(), probe.data(), probe.size()), (CallResult{-1, ETIMEDOUT}));
    EXPECT_EQ(Ioctl(mute.get(), HIDIOCSFEATURE(65), const_cast<std::uint8_t*>(probe.data())),
              (CallResult{-1, ETIMEDOUT}));
    EXPECT_EQ(Ioctl(mute.get(), HIDIOCGFEATURE(65), answer.data()), (CallResult{-1, ETIMEDOUT}));
    EXPECT_EQ(Ioctl(mute.get(), HIDIOCGINPUT(65), answer.data()), (CallResult{-1, ETIMEDOUT}));
    NodeFd muteOut(
        devices_.Plug("muteout", "answer=never\ninterrupt_out=1\ncontrol_timeout_ms=50\n"));
    EXPECT_EQ(WriteReport(muteOut.get(), probe.data(), probe.size()).result, 65);
    EXPECT_FALSE(Readable(muteOut.get(), kQuietMs));

    // A device that leaves the probe unanswered but answers reads.
    NodeFd shy(devices_.Plug("shy", "unanswered=1d\n"));
    EXPECT_EQ(WriteReport(shy.get(), probe.data(), probe.size()).result, 65);
    EXPECT_FALSE(Readable(shy.get(), kQuietMs));
    EXPECT_EQ(WriteAndRead(shy.get(), read).size(), 64u);

    // A slow device: the answer comes, but late.
    NodeFd slow(devices_.Plug("slow", "answer_delay_ms=400\n"));
    EXPECT_EQ(WriteReport(slow.get(), probe.data(), probe.size()).result, 65);
    EXPECT_FALSE(Readable(slow.get(), kQuietMs));
    EXPECT_TRUE(Readable(slow.get(), kWaitMs));

    // A device that answers only when asked over the control pipe.
    NodeFd asked(devices_.Plug("asked", "answer_pipe=control\n"));
    EXPECT_EQ(WriteReport(asked.get(), probe.data(), probe.size()).result, 65);
    EXPECT_FALSE(Readable(asked.get(), kQuietMs));
    EXPECT_EQ(Ioctl(asked.get(), HIDIOCGINPUT(65), answer.data()), (CallResult{65, 0}));

    // Numbered reports in the descriptor; the device itself does not look at the ID byte.
    NodeFd numbered(devices_.Plug("numbered", "report_ids=1\n"));
    const std::vector<std::uint8_t> descriptor = Descriptor(numbered.get());
    const std::vector<std::uint8_t> reportIdItem = {0x85, 0x01};
    EXPECT_NE(
        std::search(descriptor.begin(), descriptor.end(), reportIdItem.begin(), reportIdItem.end()),
        descriptor.end());
    EXPECT_EQ(WriteAndRead(numbered.get(), probe).size(), 64u);

    // Another user's device: present, but opening it is refused.
    const std::string denied = devices_.Plug("denied", "open=denied\nvid=046d\n");
    ASSERT_FALSE(denied.empty());
    const int refused = open(denied.c_str(), O_RDWR);
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(errno, EACCES);
}

TEST_F(DeviceHostTest, EachDescriptorHasAQueueOfItsOwnThatStartsEmptyAtItsOpen) {
    const std::string node = devices_.Plug("queues", "", std::vector<std::uint8_t>{0x11});
    NodeFd first(node);
    const HidReport read = Request(kCommandReadMemory, 0x0000, 1);
    ASSERT_EQ(WriteReport(first.get(), read.data(), read.size()).result, 65);
    ASSERT_TRUE(Readable(first.get(), kWaitMs));
    NodeFd second(node);
    EXPECT_FALSE(Readable(second.get(), kQuietMs)) << "an answer from before the open";

    // Every descriptor gets every later report, whoever asked.
    ASSERT_EQ(WriteReport(second.get(), read.data(), read.size()).result, 65);
    std::uint8_t answer[64] = {};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(Readable(first.get(), kWaitMs));
        EXPECT_EQ(ReadReport(first.get(), answer, sizeof answer).result, 64);
        EXPECT_EQ(answer[0], 0x11);
    }
    ASSERT_TRUE(Readable(second.get(), kWaitMs));
    EXPECT_EQ(ReadReport(second.get(), answer, sizeof answer).result, 64);
    EXPECT_FALSE(Readable(first.get(), kQuietMs));
    EXPECT_FALSE(Readable(second.get(), kQuietMs));
}

TEST_F(DeviceHostTest, AnUnpluggedNodeStillGivesWhatItsQueueHoldsThenEio) {
    NodeFd fd(devices_.Plug("drain", "", std::vector<std::uint8_t>{0x22, 0x33}));
    for (std::uint16_t address : {0x0000, 0x0001}) {
        const HidReport request = Request(kCommandReadMemory, address, 1);
        ASSERT_EQ(WriteReport(fd.get(), request.data(), request.size()).result, 65);
    }
    ASSERT_TRUE(devices_.Unplug("drain"));
    const short removed = POLLIN | POLLERR | POLLHUP;
    EXPECT_EQ(PollEvents(fd.get(), kWaitMs) & removed, removed);
    std::uint8_t answer[64] = {};
    for (std::uint8_t expected : {0x22, 0x33}) {
        EXPECT_EQ(ReadReport(fd.get(), answer, sizeof answer).result, 64);
        EXPECT_EQ(answer[0], expected);
    }
    EXPECT_EQ(ReadReport(fd.get(), answer, sizeof answer), (CallResult{-1, EIO}));
    EXPECT_EQ(PollEvents(fd.get(), kQuietMs) & (POLLERR | POLLHUP), POLLERR | POLLHUP);
}

TEST_F(DeviceHostTest, FoldersPlugAndUnplugAndTellTheNodeAndItsHandles) {
    const std::string node = devices_.Plug("dev", "");
    ASSERT_FALSE(node.empty());
    EXPECT_EQ(devices_.Handles("dev"), 0);
    auto first = std::make_unique<NodeFd>(node);
    NodeFd second(node);
    EXPECT_TRUE(devices_.WaitForHandles("dev", 2));
    first.reset();
    EXPECT_TRUE(devices_.WaitForHandles("dev", 1));
    const HidReport write = Request(kCommandWriteMemory, 0x7000, 1, {0x42});
    ASSERT_EQ(WriteAndRead(second.get(), write).size(), 64u);

    // Unplugged under an open descriptor: every call fails as on a removed hidraw node.
    ASSERT_TRUE(devices_.Unplug("dev", true));
    EXPECT_NE(PollEvents(second.get(), kQuietMs) & POLLHUP, 0);
    std::uint8_t buffer[64];
    EXPECT_EQ(ReadReport(second.get(), buffer, sizeof buffer), (CallResult{-1, EIO}));
    EXPECT_EQ(WriteReport(second.get(), write.data(), write.size()), (CallResult{-1, ENODEV}));
    EXPECT_EQ(Ioctl(second.get(), HIDIOCGRDESCSIZE, buffer), (CallResult{-1, ENODEV}));
    // The removed node's descriptors are still counted, until the last one is closed.
    EXPECT_TRUE(devices_.WaitForHandles("dev", 1));
    second.Close();
    EXPECT_TRUE(devices_.WaitForHandles("dev", 0));

    // Plugged in again: a new node, the memory it had.
    const std::string again = devices_.Replug("dev");
    ASSERT_FALSE(again.empty());
    EXPECT_NE(again, node);
    NodeFd third(again);
    const std::vector<std::uint8_t> answer =
        WriteAndRead(third.get(), Request(kCommandReadMemory, 0x7000, 1));
    ASSERT_EQ(answer.size(), 64u);
    EXPECT_EQ(answer[0], 0x42);
}

// A session leader without a terminal (as Wine's driver processes are) that opens a tty
// gets it as its controlling terminal, and the hang-up at unplug would kill it with SIGHUP.
// A hidraw node is never a terminal: the opener lives on and its read fails.
TEST_F(DeviceHostTest, AnUnplugDoesNotKillASessionLeaderThatOpenedTheNode) {
    const std::string node = devices_.Plug("leader", "");
    ASSERT_FALSE(node.empty());
    int opened[2];
    int unplugged[2];
    ASSERT_EQ(pipe(opened), 0);
    ASSERT_EQ(pipe(unplugged), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls here: the parent has other threads.
        char byte = 0;
        const int fd = setsid() >= 0 ? open(node.c_str(), O_RDWR) : -1;
        if (fd < 0 || write(opened[1], &byte, 1) != 1 || read(unplugged[0], &byte, 1) != 1)
            _exit(2);
        std::uint8_t buffer[64];
        _exit(read(fd, buffer, sizeof buffer) == -1 && errno == EIO ? 0 : 3);
    }
    char byte = 0;
    ASSERT_EQ(read(opened[0], &byte, 1), 1);
    ASSERT_TRUE(devices_.Unplug("leader"));
    EXPECT_EQ(write(unplugged[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (int fd : {opened[0], opened[1], unplugged[0], unplugged[1]})
        close(fd);
}

// Run under a host started with --wine: a write held for its answer fails when the device
// goes away meanwhile.
TEST_F(DeviceHostTest, HeldWritesFailWhenTheDeviceIsUnpluggedUnderThem) {
    NodeFd fd(devices_.Plug("heldgone", ""));
    const HidReport read = Request(kCommandReadMemory, 0x0000, 1);
    // Pulled once the write is held: its answer waits in the node, unread.
    std::thread unplug([&] {
        pollfd answer = {fd.get(), POLLIN, 0};
        EXPECT_EQ(poll(&answer, 1, 10000), 1) << "the answer never came";
        devices_.Unplug("heldgone");
    });
    EXPECT_EQ(WriteReport(fd.get(), read.data(), read.size()).result, -1);
    unplug.join();
}

// Run under a host started with --wine: a write returns only once its answer has been read
// (Wine's HID bus reads on a thread of its own), or after a bounded time when nobody reads.
TEST_F(DeviceHostTest, HeldWritesReturnOnceTheAnswerHasBeenRead) {
    NodeFd fd(devices_.Plug("held", "", std::vector<std::uint8_t>{0x5A}));
    const HidReport read = Request(kCommandReadMemory, 0x0000, 1);
    std::atomic<bool> reading{false};
    std::thread reader([&] {
        if (!Readable(fd.get(), kWaitMs))
            return;
        // Long enough that a write not held would have returned by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        reading = true;
        std::uint8_t answer[64];
        ReadReport(fd.get(), answer, sizeof answer);
    });
    EXPECT_EQ(WriteReport(fd.get(), read.data(), read.size()).result, 65);
    EXPECT_TRUE(reading);
    reader.join();

    // Nobody reads: the write still returns, and the answer waits in the node.
    EXPECT_EQ(WriteReport(fd.get(), read.data(), read.size()).result, 65);
    ASSERT_TRUE(Readable(fd.get(), kWaitMs));
    std::uint8_t answer[64] = {};
    EXPECT_EQ(ReadReport(fd.get(), answer, sizeof answer).result, 64);
    EXPECT_EQ(answer[0], 0x5A);
}

}  // namespace
