// The device commands on the wire, their count limits and the readout texts.

#include <numeric>
#include <string>

#include "sim_link_fixture.h"

namespace {

std::vector<std::uint8_t> Head(const HidReport& report, size_t n) {
    return std::vector<std::uint8_t>(report.begin(), report.begin() + n);
}

bool AllZeroFrom(const HidReport& report, size_t first) {
    return std::all_of(report.begin() + first, report.end(), [](std::uint8_t b) { return b == 0; });
}

class DeviceCommandTest : public SimLinkTest {
  protected:
    void SetUp() override { target = OpenSingle(OutputInputDevice(L"dev")); }
    DeviceTarget target;
};

TEST_F(DeviceCommandTest, StatusCommandsSendTheirCodeAndZeros) {
    bool flag;
    ASSERT_TRUE(target.QueryPagedMemory(&flag));
    ASSERT_TRUE(target.PrepareMemory());
    ASSERT_TRUE(target.PollReady(&flag));
    auto requests = device->Requests();
    ASSERT_EQ(requests.size(), 3u);
    const std::uint8_t codes[] = {0x29, 0x2B, 0x2D};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Head(requests[i], 2), (std::vector<std::uint8_t>{0x00, codes[i]}));
        EXPECT_TRUE(AllZeroFrom(requests[i], 2)) << "command " << int(codes[i]);
    }
}

TEST_F(DeviceCommandTest, ReadSendsAddressHighByteFirstAndCopiesCountBytes) {
    std::vector<std::uint8_t> pattern(64);
    std::iota(pattern.begin(), pattern.end(), std::uint8_t{0x80});
    device->SetMemory(0x7FC0, pattern);

    std::vector<std::uint8_t> out(kMaxReadCount + 1, 0xEE);
    ASSERT_TRUE(target.ReadMemory(0x7FC0, 64, out.data()));
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 64), pattern);
    EXPECT_EQ(out[64], 0xEE) << "nothing beyond count";
    ASSERT_EQ(device->Requests().size(), 1u);
    EXPECT_EQ(Head(device->Requests()[0], 5),
              (std::vector<std::uint8_t>{0x00, 0x15, 0x7F, 0xC0, 64}));
}

TEST_F(DeviceCommandTest, WriteSendsAddressCountAndDataInBytesFiveOn) {
    std::vector<std::uint8_t> data(kMaxWriteCount);
    std::iota(data.begin(), data.end(), std::uint8_t{1});
    ASSERT_TRUE(target.WriteMemory(0x1234, data.data(), 60));
    const auto requests = device->Requests();
    ASSERT_EQ(requests.size(), 1u);
    const HidReport& request = requests[0];
    EXPECT_EQ(Head(request, 5), (std::vector<std::uint8_t>{0x00, 0x17, 0x12, 0x34, 60}));
    EXPECT_EQ(std::vector<std::uint8_t>(request.begin() + 5, request.end()), data);
    auto memory = device->Memory();
    EXPECT_EQ(std::vector<std::uint8_t>(memory.begin() + 0x1234, memory.begin() + 0x1234 + 60),
              data);
}

TEST_F(DeviceCommandTest, OversizedOrNegativeCountsAreRefusedUnsent) {
    std::vector<std::uint8_t> buffer(100, 0xEE);
    EXPECT_FALSE(target.ReadMemory(0, 65, buffer.data()));
    EXPECT_FALSE(target.ReadMemory(0, -1, buffer.data()));
    EXPECT_FALSE(target.WriteMemory(0, buffer.data(), 61));
    EXPECT_FALSE(target.WriteMemory(0, buffer.data(), -1));
    EXPECT_TRUE(device->Transcript().empty());
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(100, 0xEE));
}

TEST_F(DeviceCommandTest, FailedExchangesLeaveOutputsAlone) {
    device->SetNeverAnswer(true);
    std::uint8_t bytes[2] = {7, 7};
    bool paged = true;
    bool ready = true;
    EXPECT_FALSE(target.ReadMemory(0, 2, bytes));
    EXPECT_FALSE(target.QueryPagedMemory(&paged));
    EXPECT_FALSE(target.PollReady(&ready));
    EXPECT_EQ(bytes[0], 7);
    EXPECT_TRUE(paged);
    EXPECT_TRUE(ready);
}

// Answers are taken as they come: any non-zero byte 1 means yes, and a read copies
// whatever the device gave.
TEST_F(DeviceCommandTest, AnswersAreTakenAsTheyCome) {
    HidReport answer{};
    answer[0] = 0x99;
    answer[1] = 0x80;
    answer[2] = 0x42;
    device->SetFixedAnswer(answer);
    bool paged = false;
    bool ready = false;
    std::uint8_t bytes[2] = {};
    ASSERT_TRUE(target.QueryPagedMemory(&paged));
    ASSERT_TRUE(target.PollReady(&ready));
    ASSERT_TRUE(target.ReadMemory(0x0100, 2, bytes));
    EXPECT_TRUE(paged);
    EXPECT_TRUE(ready);
    EXPECT_EQ(bytes[0], 0x80);
    EXPECT_EQ(bytes[1], 0x42);

    answer[1] = 0;
    device->SetFixedAnswer(answer);
    ASSERT_TRUE(target.PollReady(&ready));
    EXPECT_FALSE(ready);
}

TEST_F(DeviceCommandTest, InvalidTargetFailsEveryCommand) {
    DeviceTarget none;
    std::uint8_t byte = 0;
    bool flag;
    EXPECT_FALSE(none.ReadMemory(0, 1, &byte));
    EXPECT_FALSE(none.WriteMemory(0, &byte, 1));
    EXPECT_FALSE(none.QueryPagedMemory(&flag));
    EXPECT_FALSE(none.PrepareMemory());
    EXPECT_FALSE(none.PollReady(&flag));
}

struct ReadoutCase {
    std::vector<std::uint8_t> revision;  // addresses 4 and 5
    std::vector<std::uint8_t> build;     // addresses 10 and 11
    bool answers;
    std::wstring revisionText;
    std::wstring buildText;
};

TEST_F(DeviceCommandTest, ReadoutTexts) {
    const ReadoutCase cases[] = {
        {{0x03, 0x01}, {0x05, 0x01}, true, L"1.3", L"261"},
        {{0x00, 0x02}, {0x00, 0x00}, true, L"2.0", L""},
        {{0x00, 0x00}, {0xFF, 0x00}, true, L"", L"255"},
        {{0xFF, 0xFF}, {0xFF, 0xFF}, true, L"255.255", L"65535"},
        {{0x03, 0x01}, {0x05, 0x01}, false, L"No EEPROM", L""},
    };
    for (const ReadoutCase& c : cases) {
        device->SetMemory(4, c.revision);
        device->SetMemory(10, c.build);
        device->SetNeverAnswer(!c.answers);
        EXPECT_EQ(ReadDeviceRevision(target), c.revisionText);
        EXPECT_EQ(ReadDeviceBuild(target), c.buildText);
    }
    EXPECT_EQ(ReadDeviceRevision(DeviceTarget()), L"No EEPROM");
    EXPECT_EQ(ReadDeviceBuild(DeviceTarget()), L"");
}

}  // namespace
