// The simulator's own model: memory, page wrap, busy polls, held answers, report kinds.

#include "sim_link_fixture.h"

namespace {

std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& memory, size_t from, size_t n) {
    return std::vector<std::uint8_t>(memory.begin() + from, memory.begin() + from + n);
}

TEST_F(SimLinkTest, PagedWriteWrapsWithinItsPageDirectWriteDoesNot) {
    const std::uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (bool paged : {false, true}) {
        SimDeviceConfig config = OutputInputDevice(paged ? L"paged" : L"direct");
        config.paged = paged;
        DeviceTarget target = OpenSingle(config);
        EXPECT_EQ(device->Memory(), std::vector<std::uint8_t>(kSimMemorySize, 0xFF));
        bool reportedPaged = !paged;
        ASSERT_TRUE(target.QueryPagedMemory(&reportedPaged));
        EXPECT_EQ(reportedPaged, paged);

        ASSERT_TRUE(target.WriteMemory(0x01FC, data, 8));
        auto memory = device->Memory();
        if (paged) {
            EXPECT_EQ(Slice(memory, 0x01FC, 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
            EXPECT_EQ(Slice(memory, 0x0100, 4), (std::vector<std::uint8_t>{5, 6, 7, 8}));
            EXPECT_EQ(Slice(memory, 0x0200, 4), std::vector<std::uint8_t>(4, 0xFF));
        } else {
            EXPECT_EQ(Slice(memory, 0x01FC, 8), std::vector<std::uint8_t>(data, data + 8));
            EXPECT_EQ(Slice(memory, 0x0100, 4), std::vector<std::uint8_t>(4, 0xFF));
        }
        backend.RemoveDevice(config.path);
    }
}

TEST_F(SimLinkTest, AddressesWrapWithinThirtyTwoKilobytes) {
    DeviceTarget target = OpenSingle(OutputInputDevice(L"dev"));
    device->SetMemory(0x7FFE, {0xA1, 0xA2, 0xA3, 0xA4});
    EXPECT_EQ(Slice(device->Memory(), 0, 2), (std::vector<std::uint8_t>{0xA3, 0xA4}));
    std::uint8_t bytes[4];
    ASSERT_TRUE(target.ReadMemory(0xFFFE, 4, bytes));  // 0xFFFE lies at 0x7FFE
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 4),
              (std::vector<std::uint8_t>{0xA1, 0xA2, 0xA3, 0xA4}));
}

TEST_F(SimLinkTest, PagedDeviceIsBusyForItsPollsAfterEachWrite) {
    SimDeviceConfig config = OutputInputDevice(L"paged");
    config.paged = true;
    config.busyPolls = 2;
    DeviceTarget target = OpenSingle(config);
    const std::uint8_t byte = 0;
    auto pollSequence = [&] {
        std::vector<bool> answers;
        for (int i = 0; i < 4; ++i) {
            bool ready = false;
            EXPECT_TRUE(target.PollReady(&ready));
            answers.push_back(ready);
        }
        return answers;
    };
    EXPECT_EQ(pollSequence(), (std::vector<bool>{true, true, true, true}));
    ASSERT_TRUE(target.WriteMemory(0, &byte, 1));
    EXPECT_EQ(pollSequence(), (std::vector<bool>{false, false, true, true}));
    ASSERT_TRUE(target.PrepareMemory());
    EXPECT_EQ(pollSequence(), (std::vector<bool>{false, false, true, true}));
}

// The device keeps the answer to its last request; a receive without a new request gets it
// again, and an unknown command is answered with zeros.
TEST(SimDeviceTest, HoldsTheLastAnswerAndZeroesUnknownCommands) {
    SimDevice device(FeatureDevice(L"dev"));
    device.SetMemory(0x20, {0x55, 0x66});
    HidReport request{};
    request[1] = 0x15;
    request[3] = 0x20;
    request[4] = 2;
    HidReport answer{};
    ASSERT_TRUE(device.HandleSend(SimTransferKind::kSetFeature, HidAccess::kQuery, request.data(),
                                  request.size()));
    for (int i = 0; i < 2; ++i) {
        answer.fill(0xEE);
        ASSERT_TRUE(device.HandleReceive(SimTransferKind::kGetFeature, HidAccess::kQuery,
                                         answer.data(), answer.size()));
        EXPECT_EQ(answer[0], 0);
        EXPECT_EQ(answer[1], 0x55);
        EXPECT_EQ(answer[2], 0x66);
        EXPECT_EQ(answer[3], 0);
    }
    request.fill(0);
    request[1] = 0x77;
    request[2] = 0x12;
    ASSERT_TRUE(device.HandleSend(SimTransferKind::kSetFeature, HidAccess::kQuery, request.data(),
                                  request.size()));
    ASSERT_TRUE(device.HandleReceive(SimTransferKind::kGetFeature, HidAccess::kQuery, answer.data(),
                                     answer.size()));
    EXPECT_EQ(answer, HidReport{});
}

struct TransferCase {
    const char* name;
    SimDeviceConfig config;
    HidAccess access;
    bool output;
    bool input;
    bool feature;
};

// Which report calls work depends on the device's report lengths and the handle's access.
TEST(SimHidBackendTest, ReportCallsNeedTheirLengthAndAccess) {
    SimDeviceConfig both = OutputInputDevice(L"both");
    both.featureReportLength = 65;
    const TransferCase cases[] = {
        {"write handle", both, HidAccess::kWrite, true, false, true},
        {"read handle", both, HidAccess::kReadOverlapped, false, true, true},
        {"query handle", both, HidAccess::kQuery, false, false, true},
        {"feature only, write", FeatureDevice(L"f"), HidAccess::kWrite, false, false, true},
        {"output only, query", OutputInputDevice(L"o"), HidAccess::kQuery, false, false, false},
    };
    for (const TransferCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimHidBackend backend;
        backend.AddDevice(c.config);
        const HidHandle handle = backend.Open(c.config.path, c.access);
        ASSERT_NE(handle, kNoHandle);
        HidReport report{};
        EXPECT_EQ(backend.SetOutputReport(handle, report.data(), 65), c.output);
        EXPECT_EQ(backend.GetInputReport(handle, report.data(), 65), c.input);
        EXPECT_EQ(backend.SetFeature(handle, report.data(), 65), c.feature);
        EXPECT_EQ(backend.GetFeature(handle, report.data(), 65), c.feature);
        // Any length but 65 is refused.
        EXPECT_FALSE(backend.SetFeature(handle, report.data(), 64));
        EXPECT_FALSE(backend.GetFeature(handle, report.data(), 64));
        backend.Close(handle);
        EXPECT_EQ(backend.OpenHandleCount(), 0);
    }
}

TEST(SimHidBackendTest, SerialNumberOnlyWhenTheDeviceHasOne) {
    SimHidBackend backend;
    SimDeviceConfig withSerial = FeatureDevice(L"serial");
    withSerial.serialNumber = L"SN-42";
    backend.AddDevice(withSerial);
    backend.AddDevice(FeatureDevice(L"none"));
    std::wstring serial = L"unchanged";
    const HidHandle none = backend.Open(L"none", HidAccess::kQuery);
    EXPECT_FALSE(backend.GetSerialNumber(none, &serial));
    EXPECT_EQ(serial, L"unchanged");
    const HidHandle handle = backend.Open(L"serial", HidAccess::kQuery);
    ASSERT_TRUE(backend.GetSerialNumber(handle, &serial));
    EXPECT_EQ(serial, L"SN-42");
    backend.RemoveDevice(L"serial");
    EXPECT_FALSE(backend.GetSerialNumber(handle, &serial));
    backend.Close(handle);
    backend.Close(none);
}

TEST(SimHidBackendTest, VanishedOrUnknownDevicesFailEverything) {
    SimHidBackend backend;
    auto device = backend.AddDevice(FeatureDevice(L"dev"));
    EXPECT_EQ(backend.Open(L"missing", HidAccess::kQuery), kNoHandle);
    const HidHandle handle = backend.Open(L"dev", HidAccess::kQuery);
    device->Vanish();
    HidAttributes attributes;
    HidReport report{};
    EXPECT_FALSE(backend.GetAttributes(handle, &attributes));
    EXPECT_FALSE(backend.SetFeature(handle, report.data(), 65));
    EXPECT_EQ(backend.Open(L"dev", HidAccess::kQuery), kNoHandle);
    EXPECT_FALSE(backend.GetFeature(kNoHandle, report.data(), 65));
    backend.Close(handle);
    backend.Close(kNoHandle);
    EXPECT_EQ(backend.OpenHandleCount(), 0);
}

// Faults given in the configuration, as a device kept as a folder gets them.
TEST(SimHidBackendTest, ConfiguredSerialNumberStuckCellsAndUnplug) {
    SimHidBackend backend;
    SimDeviceConfig config = FeatureDevice(L"dev");
    config.serialNumber = L"SN-1";
    config.stuckBytes = {{0x10, 0x00}};
    config.unplugAfter = 2;
    auto device = backend.AddDevice(config);
    backend.AddDevice(FeatureDevice(L"plain"));
    const HidHandle handle = backend.Open(L"dev", HidAccess::kQuery);
    const HidHandle plain = backend.Open(L"plain", HidAccess::kQuery);
    std::wstring serial;
    EXPECT_TRUE(backend.GetSerialNumber(handle, &serial));
    EXPECT_EQ(serial, L"SN-1");
    EXPECT_FALSE(backend.GetSerialNumber(plain, &serial)) << "no serial number configured";

    device->SetMemory(0x10, {0x55});
    EXPECT_EQ(device->Memory()[0x10], 0x00) << "a stuck cell keeps its value";

    HidReport report{};
    EXPECT_TRUE(backend.SetFeature(handle, report.data(), 65));
    EXPECT_TRUE(backend.GetFeature(handle, report.data(), 65));
    EXPECT_FALSE(backend.SetFeature(handle, report.data(), 65)) << "gone after two transfers";
    EXPECT_TRUE(device->Vanished());
    EXPECT_FALSE(backend.GetSerialNumber(handle, &serial));
    backend.Close(handle);
    backend.Close(plain);
}

}  // namespace
