// Which controls of the main window are enabled: Burn and Verify only with a device, an
// image and no run; the status line and the bar exactly while a device is present; Browse,
// the list and the path always.

#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>

#include "device_dialog_fixture.h"

namespace {

struct EnablingCase {
    const char* name;
    bool device;
    bool image;
    bool busy;
    bool runButtons;  // Burn and Verify
};

void PrintTo(const EnablingCase& c, std::ostream* os) {
    *os << c.name;
}

class EnablingTest : public DeviceDialogTest, public testing::WithParamInterface<EnablingCase> {
  protected:
    void ExpectEnabling(const EnablingCase& c) {
        EXPECT_EQ(Enabled(IDC_BURN), c.runButtons);
        EXPECT_EQ(Enabled(IDC_VERIFY), c.runButtons);
        EXPECT_EQ(Enabled(IDC_STATUS), c.device);
        EXPECT_EQ(Enabled(IDC_PROGRESS), c.device);
        for (int id : {IDC_BROWSE, IDC_DEVICE_LIST, IDC_FILE_PATH}) {
            EXPECT_TRUE(Enabled(id)) << id;
        }
    }
};

// Every way the rules are applied: start-up (and the image load), a device change, an
// activation that reloads the image.
TEST_P(EnablingTest, FollowsDeviceImageAndRun) {
    const EnablingCase& c = GetParam();
    if (c.device)
        AddDevice(kDeviceA);
    OpenWindow();
    if (c.image)
        LoadImage();
    if (c.busy)
        HoldBurn();
    {
        SCOPED_TRACE("opened");
        ExpectEnabling(c);
    }
    {
        SCOPED_TRACE("device change");
        DeviceChange();
        ExpectEnabling(c);
    }
    {
        SCOPED_TRACE("activation");
        ::SendMessageW(hwnd_, WM_ACTIVATE, WA_INACTIVE, 0);
        Pump();
        ExpectEnabling(c);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnablingTest,
    testing::Values(EnablingCase{"NothingAtAll", false, false, false, false},
                    EnablingCase{"ImageWithoutDevice", false, true, false, false},
                    EnablingCase{"DeviceWithoutImage", true, false, false, false},
                    EnablingCase{"DeviceAndImage", true, true, false, true},
                    EnablingCase{"RunInProgress", true, true, true, false}),
    [](const testing::TestParamInfo<EnablingCase>& info) { return info.param.name; });

// A device arriving or leaving during a run enables nothing; the run's end does.
TEST_F(DeviceDialogTest, DeviceChangesDuringARunEnableNothing) {
    AddDevice(kDeviceA);
    OpenWindow();
    LoadImage();
    HoldBurn();
    AddDevice(kDeviceB);
    DeviceChange();
    EXPECT_FALSE(Enabled(IDC_BURN));
    EXPECT_FALSE(Enabled(IDC_VERIFY));
    ASSERT_TRUE(backend_.RemoveDevice(kDeviceB.path));
    DeviceChange();
    EXPECT_FALSE(Enabled(IDC_BURN));
    EXPECT_FALSE(Enabled(IDC_VERIFY));

    ReleaseBurn();
    EXPECT_EQ(Text(IDC_STATUS), L"Successed");
    EXPECT_TRUE(Enabled(IDC_BURN));
    EXPECT_TRUE(Enabled(IDC_VERIFY));
}

}  // namespace
