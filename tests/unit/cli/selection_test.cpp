// Which listed devices a selection names.

#include "cli/selection.h"

#include <gtest/gtest.h>

namespace {

ListedDevice Device(int index, const wchar_t* path, std::uint16_t productId,
                    const wchar_t* serial) {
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
    return device;
}

TEST(SelectionTest, EveryGivenCriterionMustHold) {
    const std::vector<ListedDevice> devices = {
        Device(0, L"\\\\?\\HID#A", 1, L"S1"),
        Device(1, L"\\\\?\\hid#b", 1, nullptr),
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

}  // namespace
