// Which interfaces are listed and how, the probe on the wire, and the handles' lifetime.

#include "sim_link_fixture.h"

namespace {

struct AdmissionCase {
    const char* name;
    std::uint16_t output;
    std::uint16_t input;
    std::uint16_t feature;
    bool answers;
    ReportMode mode;  // kModeNone: not listed
    bool probed;
    SimTransferKind probeSend;
    HidAccess probeAccess;
};

class AdmissionTest : public SimLinkTest, public ::testing::WithParamInterface<AdmissionCase> {};

TEST_P(AdmissionTest, ReportLengthsAndProbeDecide) {
    const AdmissionCase& c = GetParam();
    SimDeviceConfig config;
    config.path = L"dev";
    config.vendorId = 0x1234;
    config.productId = 0xBEEF;
    config.outputReportLength = c.output;
    config.inputReportLength = c.input;
    config.featureReportLength = c.feature;
    auto sim = backend.AddDevice(config);
    sim->SetNeverAnswer(!c.answers);

    auto head = link.EnumerateDevices();

    if (c.mode == kModeNone) {
        EXPECT_EQ(head, nullptr);
    } else {
        ASSERT_NE(head, nullptr);
        EXPECT_EQ(head->mode, c.mode);
        EXPECT_EQ(head->vendorId, 0x1234);
        EXPECT_EQ(head->productId, 0xBEEF);
        EXPECT_EQ(head->path, L"dev");
        EXPECT_EQ(head->next, nullptr);
        EXPECT_FALSE(head->featureHandle.IsValid());  // not opened until OpenDevice
        EXPECT_FALSE(head->writeHandle.IsValid());
    }
    auto transcript = sim->Transcript();
    if (!c.probed) {
        EXPECT_TRUE(transcript.empty());
    } else {
        ASSERT_FALSE(transcript.empty());
        EXPECT_EQ(transcript[0].kind, c.probeSend);
        EXPECT_EQ(transcript[0].access, c.probeAccess);
        const HidReport& probe = transcript[0].report;
        EXPECT_EQ(std::vector<std::uint8_t>(probe.begin(), probe.begin() + 5),
                  (std::vector<std::uint8_t>{0x00, 0x1D, 0x80, 0xC0, 0x01}));
        EXPECT_EQ(sim->Requests().size(), 1u) << "one attempt only";
    }
    EXPECT_EQ(backend.OpenHandleCount(), 0) << "examination handles all closed";
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, AdmissionTest,
    ::testing::Values(AdmissionCase{"OutputOnly", 65, 65, 0, true, 1, true,
                                    SimTransferKind::kSetOutput, HidAccess::kWrite},
                      AdmissionCase{"OutputWinsOverFeature", 65, 65, 65, true, 1, true,
                                    SimTransferKind::kSetOutput, HidAccess::kWrite},
                      AdmissionCase{"ShortOutputWithFeature", 64, 64, 65, true, 2, true,
                                    SimTransferKind::kSetFeature, HidAccess::kQuery},
                      AdmissionCase{"Neither", 64, 64, 64, true, kModeNone, false, {}, {}},
                      AdmissionCase{"NoReportsAtAll", 0, 0, 0, true, kModeNone, false, {}, {}},
                      AdmissionCase{"OutputUnanswered", 65, 65, 0, false, kModeNone, true,
                                    SimTransferKind::kSetOutput, HidAccess::kWrite},
                      AdmissionCase{"FeatureUnanswered", 0, 0, 65, false, kModeNone, true,
                                    SimTransferKind::kSetFeature, HidAccess::kQuery}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimLinkTest, ListsAdmittedDevicesInEnumerationOrder) {
    backend.AddDevice(OutputInputDevice(L"second"));
    SimDeviceConfig unusable = OutputInputDevice(L"unusable");
    unusable.outputReportLength = 8;
    backend.AddDevice(unusable);
    backend.AddDevice(OutputInputDevice(L"third"));
    backend.AddDevice(FeatureDevice(L"first"), /*first=*/true);
    backend.FailNextOpens(L"third", 1);  // its query open fails: skipped
    backend.AddDevice(OutputInputDevice(L"fourth"));

    std::vector<std::wstring> paths;
    for (auto node = link.EnumerateDevices(); node != nullptr; node = node->next) {
        paths.push_back(node->path);
        EXPECT_EQ(node->vendorId, 0x0A12);  // identical devices, told apart by path
        EXPECT_EQ(node->productId, 0x0001);
    }
    EXPECT_EQ(paths, (std::vector<std::wstring>{L"first", L"second", L"fourth"}));
    EXPECT_EQ(link.Head()->path, L"first");
    EXPECT_EQ(backend.OpenHandleCount(), 0);
}

TEST_F(SimLinkTest, NoDevicesGiveAnEmptyList) {
    EXPECT_EQ(link.EnumerateDevices(), nullptr);
    EXPECT_FALSE(link.Selected().IsValid());
}

struct OpenCase {
    SimDeviceConfig config;
    int handles;
};

TEST_F(SimLinkTest, OpenDeviceOpensTheHandlesOfItsModeOnce) {
    for (const OpenCase& c :
         {OpenCase{OutputInputDevice(L"out"), 2}, OpenCase{FeatureDevice(L"feat"), 1}}) {
        SCOPED_TRACE(std::string(c.config.path.begin(), c.config.path.end()));
        backend.AddDevice(c.config);
        auto head = link.EnumerateDevices();
        ASSERT_NE(head, nullptr);
        EXPECT_FALSE(link.Selected().IsValid()) << "nothing selected before OpenDevice";
        EXPECT_TRUE(link.OpenDevice(head));
        EXPECT_EQ(backend.OpenHandleCount(), c.handles);
        EXPECT_TRUE(link.OpenDevice(head));  // again: no second set of handles
        EXPECT_EQ(backend.OpenHandleCount(), c.handles);
        EXPECT_EQ(link.Selected().Node(), head);
        std::uint8_t byte;
        EXPECT_TRUE(link.Selected().ReadMemory(0, 1, &byte));
        backend.RemoveDevice(c.config.path);
        head.reset();
        link.FreeDeviceList();
        EXPECT_EQ(backend.OpenHandleCount(), 0);
    }
}

TEST_F(SimLinkTest, RebuildAndDestructionCloseEveryHandle) {
    {
        DeviceLink local(backend);
        backend.AddDevice(OutputInputDevice(L"a"));
        backend.AddDevice(FeatureDevice(L"b"));
        auto head = local.EnumerateDevices();
        local.OpenDevice(head);
        local.OpenDevice(head->next);  // both opened in turn
        EXPECT_EQ(backend.OpenHandleCount(), 3);

        head = local.EnumerateDevices();  // identical new list, old nodes all freed
        head.reset();
        EXPECT_EQ(backend.OpenHandleCount(), 0);
        EXPECT_FALSE(local.Selected().IsValid());

        local.OpenDevice(local.Head());
        EXPECT_EQ(backend.OpenHandleCount(), 2);
    }
    EXPECT_EQ(backend.OpenHandleCount(), 0);
}

TEST_F(SimLinkTest, TargetHeldAcrossRebuildKeepsItsDeviceUntilReleased) {
    DeviceTarget worker = OpenSingle(OutputInputDevice(L"dev"));
    device->SetMemory(0x0040, {0x5A});
    link.OpenDevice(link.EnumerateDevices());  // rebuild while the worker runs
    EXPECT_EQ(backend.OpenHandleCount(), 4);

    std::uint8_t byte = 0;
    EXPECT_TRUE(worker.ReadMemory(0x0040, 1, &byte));
    EXPECT_EQ(byte, 0x5A);
    EXPECT_NE(worker.Node(), link.Selected().Node());

    worker = DeviceTarget();
    EXPECT_EQ(backend.OpenHandleCount(), 2);
    link.FreeDeviceList();
    EXPECT_EQ(backend.OpenHandleCount(), 0);
}

// OpenDevice does not test its opens; every later exchange fails cleanly instead.
TEST_F(SimLinkTest, HandlesThatFailedToOpenFailEveryExchange) {
    for (const SimDeviceConfig& config : {OutputInputDevice(L"out"), FeatureDevice(L"feat")}) {
        auto sim = backend.AddDevice(config);
        auto head = link.EnumerateDevices();
        ASSERT_NE(head, nullptr);
        backend.FailNextOpens(config.path, 2);
        EXPECT_TRUE(link.OpenDevice(head));
        sim->ClearTranscript();
        DeviceTarget target = link.Selected();
        std::uint8_t byte = 0;
        bool flag = false;
        EXPECT_FALSE(target.ReadMemory(0, 1, &byte));
        EXPECT_FALSE(target.WriteMemory(0, &byte, 1));
        EXPECT_FALSE(target.PollReady(&flag));
        EXPECT_FALSE(target.PrepareMemory());
        EXPECT_EQ(ReadDeviceRevision(target), L"No EEPROM");
        EXPECT_TRUE(sim->Transcript().empty());
        backend.RemoveDevice(config.path);
        link.FreeDeviceList();
    }
    EXPECT_EQ(backend.OpenHandleCount(), 0);
}

TEST_F(SimLinkTest, UnpluggedDeviceFailsUntilItsHandlesClose) {
    DeviceTarget target = OpenSingle(OutputInputDevice(L"dev"));
    ASSERT_TRUE(backend.RemoveDevice(L"dev"));
    std::uint8_t byte;
    EXPECT_FALSE(target.ReadMemory(0, 1, &byte));
    EXPECT_EQ(backend.OpenHandleCount(), 2);
    EXPECT_EQ(link.EnumerateDevices(), nullptr);
    target = DeviceTarget();
    EXPECT_EQ(backend.OpenHandleCount(), 0);

    // Plugged in again, it is listed and keeps its memory; a second device on the same path
    // is refused.
    device->SetMemory(0, {0x5A});
    ASSERT_TRUE(backend.PlugDevice(device));
    EXPECT_EQ(backend.AddDevice(OutputInputDevice(L"dev")), nullptr);
    link.OpenDevice(link.EnumerateDevices());
    ASSERT_TRUE(link.Selected().ReadMemory(0, 1, &byte));
    EXPECT_EQ(byte, 0x5A);
}

}  // namespace
