// The unit table as the system's word changes it: plugs arrive and are removed, by notice or
// by a listing; nothing else makes or ends a unit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/unit_table.h"

namespace {

const std::wstring kNode = L"/dev/hidraw3";

ListedPlug Plug(const std::wstring& path, const std::string& number) {
    return ListedPlug{path, PlugSystemId(path, number)};
}

TEST(UnitTable, ARepeatedArrivalIsTheSameUnitAndANewPlugAtThePathANewOne) {
    UnitTable table;
    bool born = false;
    const int first = table.Arrived(PlugSystemId(kNode, "7"), kNode, &born).id;
    EXPECT_TRUE(born);
    EXPECT_EQ(table.Arrived(PlugSystemId(kNode, "7"), kNode, &born).id, first);
    EXPECT_FALSE(born);
    // Replugged into the same socket: the kernel numbers the device anew.
    EXPECT_EQ(table.Removed(PlugSystemId(kNode, "7")), first);
    const int second = table.Arrived(PlugSystemId(kNode, "8"), kNode, &born).id;
    EXPECT_TRUE(born);
    EXPECT_GT(second, first);
    ASSERT_NE(table.AtPath(kNode), nullptr);
    EXPECT_EQ(table.AtPath(kNode)->id, second);
}

TEST(UnitTable, ARemovalEndsOnlyItsOwnPlug) {
    UnitTable table;
    std::vector<int> born;
    table.Listed({Plug(kNode, "7")}, &born);
    ASSERT_EQ(born.size(), 1u);
    // The new plug at the same node is listed before udev tells of the old one's removal.
    born.clear();
    EXPECT_EQ(table.Listed({Plug(kNode, "8")}, &born), std::vector<int>{1});
    EXPECT_EQ(born, std::vector<int>{2});
    EXPECT_EQ(table.Removed(PlugSystemId(kNode, "7")), 0);  // late, and for the old plug
    ASSERT_NE(table.AtPath(kNode), nullptr);
    EXPECT_EQ(table.AtPath(kNode)->id, 2);
    EXPECT_EQ(table.Removed(PlugSystemId(L"/dev/hidraw9", "1")), 0);  // never known
    EXPECT_EQ(table.Size(), 1u);
}

TEST(UnitTable, AListingEndsWhatItLacksAndRepeatsChangeNothing) {
    UnitTable table;
    std::vector<int> born;
    table.Listed({Plug(L"a", "1"), Plug(L"b", "2"), Plug(L"c", "3")}, &born);
    EXPECT_EQ(born, (std::vector<int>{1, 2, 3}));
    born.clear();
    EXPECT_TRUE(table.Listed({Plug(L"a", "1"), Plug(L"b", "2"), Plug(L"c", "3")}, &born).empty());
    EXPECT_TRUE(born.empty());
    EXPECT_EQ(table.Listed({Plug(L"c", "3"), Plug(L"a", "1")}, &born), std::vector<int>{2});
    EXPECT_TRUE(born.empty());
    EXPECT_EQ(table.Find(2), nullptr);
    ASSERT_NE(table.Find(3), nullptr);
    EXPECT_EQ(table.Find(3)->path, L"c");
}

// Windows names a device instance in its path, in whatever case a notice spells it.
TEST(UnitTable, PathsWithoutAPlugNumberMatchWithoutCase) {
    UnitTable table;
    bool born = false;
    const std::wstring listed = L"\\\\?\\HID#VID_0A12&PID_0001#7&1A2B&0&0000#{4d1e55b2}";
    const std::wstring notice = L"\\\\?\\hid#vid_0a12&pid_0001#7&1a2b&0&0000#{4d1e55b2}";
    const int id = table.Arrived(PlugSystemId(listed, ""), listed, &born).id;
    ASSERT_NE(table.AtPath(notice), nullptr);
    EXPECT_EQ(table.Removed(PlugSystemId(notice, "")), id);
    EXPECT_EQ(table.Size(), 0u);
}

}  // namespace
