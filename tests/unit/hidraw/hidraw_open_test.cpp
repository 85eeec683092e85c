// Opening through the Linux backend: what is refused, why, and that a refused open leaves
// nothing open; the report ID byte and report lengths on both ways of moving reports.

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "device/command_codes.h"
#include "hidraw_fixture.h"
#include "text/utf8.h"

namespace {

std::wstring Wide(const std::string& path) {
    std::wstring wide;
    DecodeUtf8(path, &wide);
    return wide;
}

struct RefusedCase {
    const char* name;
    std::wstring path;
    HidOpenError error;
};

TEST_F(HidrawTest, PathsThatAreNoHidrawNodeAreRefused) {
    ASSERT_FALSE(devices.Plug("dev", "").empty());
    const std::wstring folder = Wide(devices.Folder("dev").string());
    const RefusedCase cases[] = {
        {"missing node", L"/dev/hidraw999", HidOpenError::kGone},
        {"empty path", L"", HidOpenError::kGone},
        {"character device of another kind", L"/dev/null", HidOpenError::kOther},
        {"regular file", folder + L"/device.cfg", HidOpenError::kOther},
        {"folder", folder, HidOpenError::kOther},
        {"zero inside the path", std::wstring(L"/dev/hidraw0\0x", 14), HidOpenError::kOther},
        {"no Unicode scalar", L"/dev/\xD800", HidOpenError::kOther},
    };
    backend->ListInterfaces();  // libudev's first use opens nothing that stays open
    const int before = OpenDescriptors();
    for (const RefusedCase& c : cases) {
        for (HidAccess access :
             {HidAccess::kQuery, HidAccess::kWrite, HidAccess::kReadOverlapped}) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(backend->Open(c.path, access), kNoHandle);
            EXPECT_EQ(backend->LastOpenError(), c.error);
        }
    }
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(devices.Handles("dev"), 0);
}

TEST_F(HidrawTest, NodeGoneBetweenListingAndOpeningIsAFailedOpen) {
    ASSERT_FALSE(devices.Plug("dev", "").empty());
    const std::vector<std::wstring> listed = backend->ListInterfaces();
    ASSERT_EQ(listed.size(), 1u);
    ASSERT_TRUE(devices.Unplug("dev"));

    const int before = OpenDescriptors();
    for (HidAccess access : {HidAccess::kQuery, HidAccess::kWrite, HidAccess::kReadOverlapped}) {
        EXPECT_EQ(backend->Open(listed[0], access), kNoHandle);
        EXPECT_EQ(backend->LastOpenError(), HidOpenError::kGone);
    }
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_TRUE(Listed().empty());
}

TEST_F(HidrawTest, WhyAnOpenFailedIsKeptPerThread) {
    EXPECT_EQ(backend->Open(L"/dev/hidraw999", HidAccess::kQuery), kNoHandle);
    std::thread other([&] {
        EXPECT_EQ(backend->LastOpenError(), HidOpenError::kNone);
        EXPECT_EQ(backend->Open(L"/dev/null", HidAccess::kQuery), kNoHandle);
        EXPECT_EQ(backend->LastOpenError(), HidOpenError::kOther);
    });
    other.join();
    EXPECT_EQ(backend->LastOpenError(), HidOpenError::kGone);
}

// Handles the node's three ways, and the device's memory seen through reports.
class HidrawReportTest : public HidrawTest, public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        HidrawTest::SetUp();
        std::vector<std::uint8_t> memory(64);
        for (std::size_t i = 0; i < memory.size(); ++i) {
            memory[i] = static_cast<std::uint8_t>(0x80 + i);
        }
        const std::string node = devices.Plug("dev", GetParam(), memory);
        ASSERT_FALSE(node.empty());
        query = backend->Open(Wide(node), HidAccess::kQuery);
        write = backend->Open(Wide(node), HidAccess::kWrite);
        read = backend->Open(Wide(node), HidAccess::kReadOverlapped);
        ASSERT_NE(query, kNoHandle);
        ASSERT_NE(write, kNoHandle);
        ASSERT_NE(read, kNoHandle);
    }

    void TearDown() override {
        for (HidHandle handle : {query, write, read}) {
            backend->Close(handle);
        }
    }

    HidHandle query = kNoHandle;
    HidHandle write = kNoHandle;
    HidHandle read = kNoHandle;
};

HidReport ReadRequest(std::uint16_t address, std::uint8_t count) {
    HidReport request{};
    request[1] = kCommandReadMemory;
    request[2] = static_cast<std::uint8_t>(address >> 8);
    request[3] = static_cast<std::uint8_t>(address);
    request[4] = count;
    return request;
}

// Windows' way: report ID 0 in byte 0 both ways, the 64 data bytes behind it.
TEST_P(HidrawReportTest, ReportIdByteLeadsBothWays) {
    const HidReport request = ReadRequest(0x0003, 4);
    HidReport answer;
    answer.fill(0xEE);
    answer[0] = 0;
    ASSERT_TRUE(backend->SetOutputReport(write, request.data(), request.size()));
    ASSERT_TRUE(backend->GetInputReport(read, answer.data(), answer.size()));
    EXPECT_EQ(answer[0], 0);
    EXPECT_EQ(std::vector<std::uint8_t>(answer.begin() + 1, answer.begin() + 6),
              (std::vector<std::uint8_t>{0x83, 0x84, 0x85, 0x86, 0x00}));

    answer.fill(0xEE);
    answer[0] = 0;
    ASSERT_TRUE(backend->SetFeature(query, request.data(), request.size()));
    ASSERT_TRUE(backend->GetFeature(query, answer.data(), answer.size()));
    EXPECT_EQ(answer[0], 0);
    EXPECT_EQ(answer[1], 0x83);
    EXPECT_EQ(devices.Transcript("dev").size(), 2u);
}

// A report without its ID byte, or one byte short of what the device sends, is no report.
TEST_P(HidrawReportTest, ReportsOfOtherLengthsFail) {
    const HidReport request = ReadRequest(0x0003, 4);
    EXPECT_FALSE(backend->SetOutputReport(write, request.data() + 1, 64));
    EXPECT_FALSE(backend->SetFeature(query, request.data() + 1, 64));
    EXPECT_TRUE(devices.Transcript("dev").empty());

    ASSERT_TRUE(backend->SetOutputReport(write, request.data(), request.size()));
    HidReport answer{};
    EXPECT_FALSE(backend->GetInputReport(read, answer.data(), 64));
    ASSERT_TRUE(backend->SetFeature(query, request.data(), request.size()));
    EXPECT_FALSE(backend->GetFeature(query, answer.data(), 64));
}

// As an input report fetched over the control pipe is: the answer to the latest request,
// also where answers come over the interrupt pipe and an earlier one was never taken.
TEST_P(HidrawReportTest, AnswerIsToTheLatestRequest) {
    HidReport answer{};
    for (std::uint16_t address : {0x0001, 0x0002}) {
        const HidReport request = ReadRequest(address, 1);
        ASSERT_TRUE(backend->SetOutputReport(write, request.data(), request.size()));
    }
    ASSERT_TRUE(backend->GetInputReport(read, answer.data(), answer.size()));
    EXPECT_EQ(answer[1], 0x82);

    const HidReport request = ReadRequest(0x0003, 1);
    ASSERT_TRUE(backend->SetOutputReport(write, request.data(), request.size()));
    answer = HidReport{};
    ASSERT_TRUE(backend->GetInputReport(read, answer.data(), answer.size()));
    EXPECT_EQ(answer[1], 0x83);
}

TEST_P(HidrawReportTest, ClosedHandleFailsEveryCall) {
    backend->Close(read);
    backend->Close(query);
    HidReport report{};
    HidAttributes attributes;
    HidCaps caps;
    EXPECT_FALSE(backend->GetAttributes(query, &attributes));
    EXPECT_FALSE(backend->GetCaps(query, &caps));
    EXPECT_FALSE(backend->SetFeature(query, report.data(), report.size()));
    EXPECT_FALSE(backend->GetInputReport(read, report.data(), report.size()));
    EXPECT_TRUE(devices.WaitForHandles("dev", 1));
    read = query = kNoHandle;
}

INSTANTIATE_TEST_SUITE_P(Kernels, HidrawReportTest,
                         ::testing::Values("feature=65\n", "feature=65\ncontrol_reports=0\n"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.index == 0 ? "Current" : "Before511");
                         });

}  // namespace
