// Which listed devices a selection names.

#include "station/selection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "station/device_path.h"
#include "cli_fixture.h"

namespace {

ListedDevice Device(int index, const wchar_t* path, std::uint16_t productId, const wchar_t* serial,
                    const char* port = "") {
    auto node = std::make_shared<DeviceNode>();
    node->vendorId = 0x0A12;
    node->productId = productId;
    node->mode = kModeOutputInput;
    node->path = path;
    ListedDevice device;
    device.index = index;
    device.node = node;
    device.hasSerialNumber = serial != nullptr;
    device.serialNumber = serial != nullptr ? serial : L"";
    device.port = port;
    return device;
}

TEST(SelectionTest, EveryGivenCriterionMustHold) {
    const std::vector<ListedDevice> devices = {
        Device(0, L"\\\\?\\HID#A", 1, L"S1", "1-2.1"),
        Device(1, L"\\\\?\\hid#b", 1, nullptr, "1-2.2"),
        Device(2, L"\\\\?\\hid#c", 2, L"S3"),
    };
    struct Case {
        const char* name;
        DeviceSelection selection;
        SelectionOutcome outcome;
        std::vector<int> indexes;
    };
    auto with = [](auto set) {
        DeviceSelection selection;
        set(selection);
        return selection;
    };
    const Case cases[] = {
        {"nothing given: all three",
         with([](DeviceSelection&) {}),
         SelectionOutcome::kSeveral,
         {0, 1, 2}},
        {"all",
         with([](DeviceSelection& s) { s.all = true; }),
         SelectionOutcome::kSelected,
         {0, 1, 2}},
        {"index", with([](DeviceSelection& s) { s.index = 1; }), SelectionOutcome::kSelected, {1}},
        {"index beyond",
         with([](DeviceSelection& s) { s.index = 3; }),
         SelectionOutcome::kIndexOutOfRange,
         {}},
        {"path, other case",
         with([](DeviceSelection& s) { s.path = L"\\\\?\\hid#a"; }),
         SelectionOutcome::kSelected,
         {0}},
        {"ids",
         with([](DeviceSelection& s) {
             s.ids = DeviceIds{0x0A12, 1};
         }),
         SelectionOutcome::kSeveral,
         {0, 1}},
        {"ids and all",
         with([](DeviceSelection& s) {
             s.ids = DeviceIds{0x0A12, 1}, s.all = true;
         }),
         SelectionOutcome::kSelected,
         {0, 1}},
        {"serial",
         with([](DeviceSelection& s) { s.serialNumber = L"S3"; }),
         SelectionOutcome::kSelected,
         {2}},
        {"serial is case-sensitive",
         with([](DeviceSelection& s) { s.serialNumber = L"s3"; }),
         SelectionOutcome::kNoMatch,
         {}},
        {"ids and serial disagree",
         with([](DeviceSelection& s) {
             s.serialNumber = L"S3", s.ids = DeviceIds{0x0A12, 1};
         }),
         SelectionOutcome::kNoMatch,
         {}},
        {"port",
         with([](DeviceSelection& s) { s.ports = {"1-2.2"}; }),
         SelectionOutcome::kSelected,
         {1}},
        {"a port is no prefix of another",
         with([](DeviceSelection& s) { s.ports = {"1-2"}; }),
         SelectionOutcome::kNoMatch,
         {}},
        {"either of two ports",
         with([](DeviceSelection& s) {
             s.ports = {"1-2.2", "1-2.1"}, s.all = true;
         }),
         SelectionOutcome::kSelected,
         {0, 1}},
        {"index in range but another criterion fails",
         with([](DeviceSelection& s) {
             s.index = 0, s.ids = DeviceIds{0x0A12, 2};
         }),
         SelectionOutcome::kNoMatch,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SelectionResult result = SelectDevices(devices, c.selection);
        EXPECT_EQ(result.outcome, c.outcome);
        std::vector<int> indexes;
        for (const ListedDevice& device : result.devices)
            indexes.push_back(device.index);
        EXPECT_EQ(indexes, c.indexes);
    }
}

// A selection by what a device shows without an exchange sends nothing to the others: not
// even the probe, also while another run of the program waits for a device beside it.
TEST_F(CliTest, NamedSelectionsSendNothingToTheDevicesTheyRuleOut) {
    const auto chosen = AddDevice("chosen", 1, L"C1", "1-4");
    const auto other = AddDevice("other", 2, L"O1", "1-3");
    const std::string image = WriteImage("fw.rom", RandomImage());
    const std::vector<std::vector<std::string>> selections = {
        {"--serial-number", "C1"},
        {"--device", "0a12:0001"},
        {"--path", "\\\\?\\SIM#chosen"},
        {"--port", "1-4"},
    };
    std::atomic<bool> waiting{true};
    std::thread waiter([&] {
        while (waiting)
            Run({"wait", "--serial-number", "nobody", "--wait", "0.3"});
    });
    for (const auto& selection : selections) {
        SCOPED_TRACE(selection[0]);
        std::vector<std::string> args = {"burn", image, "--progress", "none"};
        args.insert(args.end(), selection.begin(), selection.end());
        const CliOutcome run = Run(args);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(run.out.rfind("OK 0a12:0001", 0), 0u) << run.out;
    }
    waiting = false;
    waiter.join();
    EXPECT_TRUE(other->Requests().empty());
    EXPECT_FALSE(chosen->Requests().empty());
    // `list` and an unnamed selection (or one by place) examine every device.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"list"}, {"info", "--all"}, {"info", "--index", "1"}}) {
        other->ClearTranscript();
        Run(args);
        EXPECT_EQ(CountRequests(*other, 0x1D), 1) << args[0];
    }
}

#ifndef _WIN32
// On Linux a user may name a node by a udev symlink or any other path to the same node.
TEST(DevicePathTest, AnyPathToTheSameNodeNamesIt) {
    TempDir dir;
    std::filesystem::create_symlink("/dev/null", dir.Path() / "tarvo-link");
    const std::wstring link = (dir.Path() / "tarvo-link").wstring();
    EXPECT_TRUE(NamesSameDevice(link, L"/dev/null"));
    EXPECT_TRUE(NamesSameDevice(L"/dev/../dev/null", L"/dev/null"));
    EXPECT_FALSE(NamesSameDevice(link, L"/dev/zero"));
    EXPECT_FALSE(NamesSameDevice(L"/no/such/node", L"/dev/null"));
    EXPECT_TRUE(NamesSameDevice(L"\\\\?\\HID#A", L"\\\\?\\hid#a"));
}
#endif

}  // namespace
