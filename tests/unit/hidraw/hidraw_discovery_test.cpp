// Which hidraw nodes the device link admits through the Linux backend, in which order, and
// what the backend reads from them.

#include <algorithm>
#include <string>
#include <vector>

#include "hidraw_fixture.h"
#include "text/utf8.h"

namespace {

std::string Narrow(const std::wstring& path) {
    std::string narrow;
    EncodeUtf8(path, &narrow);
    return narrow;
}

// First in this file: node numbers grow with every plug-in of the host's life, and only
// while they are small can two plugged nodes differ in their number of digits.
TEST_F(HidrawTest, NodesAreListedByNumberNotByName) {
    std::vector<std::string> plugged;
    for (int i = 0; plugged.empty() || NodeNumber(plugged.back()) < 10; ++i) {
        plugged.push_back(devices.Plug("dev" + std::to_string(i), ""));
        ASSERT_FALSE(plugged.back().empty());
        if (NodeNumber(plugged.front()) >= 10) {
            GTEST_SKIP() << "node numbers have two digits already: run this test first";
        }
    }
    ASSERT_GE(plugged.size(), 2u);

    std::vector<std::string> listed;
    for (const std::wstring& path : backend->ListInterfaces()) {
        listed.push_back(Narrow(path));
    }
    EXPECT_EQ(listed, plugged);  // plugged in ascending node numbers
}

struct AdmissionCase {
    const char* name;
    const char* config;
    ReportMode mode;  // kModeNone: not listed
};

class HidrawAdmissionTest : public HidrawTest,
                            public ::testing::WithParamInterface<AdmissionCase> {};

TEST_P(HidrawAdmissionTest, ReportLengthsAndProbeDecide) {
    const AdmissionCase& c = GetParam();
    const std::string node = devices.Plug("dev", std::string("vid=1234\npid=beef\n") + c.config);
    ASSERT_FALSE(node.empty());

    const auto listed = Listed();
    if (c.mode == kModeNone) {
        EXPECT_TRUE(listed.empty());
    } else {
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0]->mode, c.mode);
        EXPECT_EQ(listed[0]->vendorId, 0x1234);
        EXPECT_EQ(listed[0]->productId, 0xBEEF);
        EXPECT_EQ(Narrow(listed[0]->path), node);
    }
    // The examination closed everything it opened, listed or not; a listed device keeps
    // the descriptor its lock is held on.
    EXPECT_TRUE(devices.WaitForHandles("dev", c.mode == kModeNone ? 0 : 1));
}

INSTANTIATE_TEST_SUITE_P(
    Devices, HidrawAdmissionTest,
    ::testing::Values(
        AdmissionCase{"OutputWinsOverFeature", "output=65\nfeature=65\n", kModeOutputInput},
        AdmissionCase{"OutputWithoutInputCannotAnswer", "output=65\ninput=0\nfeature=0\n",
                      kModeNone},
        AdmissionCase{"ShortOutputWithFeature", "output=64\nfeature=65\n", kModeFeature},
        AdmissionCase{"FeatureOnly", "output=0\ninput=0\nfeature=65\n", kModeFeature},
        AdmissionCase{"Neither", "output=64\nfeature=64\n", kModeNone},
        AdmissionCase{"NoReports", "output=0\ninput=0\nfeature=0\n", kModeNone},
        AdmissionCase{"NeverAnswers", "answer=never\ncontrol_timeout_ms=100\n", kModeNone},
        AdmissionCase{"NeverAnswersFeature",
                      "output=0\nfeature=65\nanswer=never\ncontrol_timeout_ms=100\n", kModeNone},
        AdmissionCase{"ProbeUnanswered", "unanswered=1d\n", kModeNone},
        AdmissionCase{"ProbeUnansweredOldKernel", "unanswered=1d\ncontrol_reports=0\n", kModeNone},
        AdmissionCase{"OldKernel", "control_reports=0\n", kModeOutputInput}),
    [](const ::testing::TestParamInfo<AdmissionCase>& info) { return info.param.name; });

TEST_F(HidrawTest, TwoDevicesOfOneKindAreTwoEntries) {
    const std::string first = devices.Plug("first", "");
    const std::string second = devices.Plug("second", "");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());

    const auto listed = Listed();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(Narrow(listed[0]->path), first);
    EXPECT_EQ(Narrow(listed[1]->path), second);
    for (const auto& node : listed) {
        EXPECT_EQ(node->vendorId, 0x0A12);
        EXPECT_EQ(node->productId, 0x0001);
        EXPECT_EQ(node->mode, kModeOutputInput);
    }
    // Each was probed once with 1D 80 C0 01.
    for (const char* name : {"first", "second"}) {
        const auto transcript = devices.Transcript(name);
        ASSERT_EQ(transcript.size(), 1u) << name;
        EXPECT_EQ(transcript[0].substr(0, 11), "1D 80 C0 01") << name;
    }
}

struct IdentityCase {
    const char* config;
    HidCaps caps;
    const wchar_t* serial;  // null: none
};

TEST_F(HidrawTest, AttributesLengthsAndSerialAsWindowsGivesThem) {
    const IdentityCase cases[] = {
        {"vid=1234\npid=00ab\nserial=SN-7\n", {65, 65, 0}, L"SN-7"},
        {"input=33\noutput=9\nfeature=65\n", {33, 9, 65}, nullptr},
        {"input=0\noutput=0\nfeature=2\n", {0, 0, 2}, nullptr},
    };
    for (const IdentityCase& c : cases) {
        SCOPED_TRACE(c.config);
        const std::string node = devices.Plug("dev", c.config);
        ASSERT_FALSE(node.empty());
        std::wstring path;
        ASSERT_TRUE(DecodeUtf8(node, &path));
        const HidHandle handle = backend->Open(path, HidAccess::kQuery);
        ASSERT_NE(handle, kNoHandle);

        HidCaps caps;
        ASSERT_TRUE(backend->GetCaps(handle, &caps));
        EXPECT_EQ(caps.inputReportByteLength, c.caps.inputReportByteLength);
        EXPECT_EQ(caps.outputReportByteLength, c.caps.outputReportByteLength);
        EXPECT_EQ(caps.featureReportByteLength, c.caps.featureReportByteLength);
        HidAttributes attributes;
        ASSERT_TRUE(backend->GetAttributes(handle, &attributes));
        const bool ids = std::string(c.config).find("vid=") != std::string::npos;
        EXPECT_EQ(attributes.vendorId, ids ? 0x1234 : 0x0A12);
        EXPECT_EQ(attributes.productId, ids ? 0x00AB : 0x0001);
        std::wstring serial = L"unchanged";
        EXPECT_EQ(backend->GetSerialNumber(handle, &serial), c.serial != nullptr);
        EXPECT_EQ(serial, c.serial != nullptr ? c.serial : L"unchanged");

        backend->Close(handle);
        EXPECT_TRUE(devices.WaitForHandles("dev", 0));
        ASSERT_TRUE(devices.Unplug("dev"));
    }
}

}  // namespace
