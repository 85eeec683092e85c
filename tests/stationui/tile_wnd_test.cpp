// A tile as the board drives it: every new state is shown at once, in its window text (what
// another program reads) as on the screen; a bar's move alone may wait for its moment.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "stationui/tile_state.h"
#include "stationui/tile_wnd.h"
#include "ui/framework/wnd.h"

namespace {

TileState Burning(int percent) {
    TileState tile;
    tile.name = L"A1";
    tile.occupied = true;
    tile.slot.state = SlotState::kBurning;
    tile.slot.percent = percent;
    tile.slot.serialNumber = "SN123";
    return tile;
}

TileState Ended(SlotState state) {
    TileState tile = Burning(100);
    tile.slot.state = state;
    return tile;
}

class TileWindowTest : public testing::Test {
  protected:
    void SetUp() override {
        parent_ = ::CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 400, 300, nullptr,
                                    nullptr, ::GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(parent_, nullptr);
        ASSERT_TRUE(tile_.Create(parent_, 1));
        ::SetWindowPos(tile_.m_hWnd, nullptr, 0, 0, 200, 120, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    void TearDown() override {
        if (parent_ != nullptr)
            ::DestroyWindow(parent_);
    }

    std::wstring Shown() const { return WindowTextOf(tile_.m_hWnd); }

    HWND parent_ = nullptr;
    CTileWnd tile_;
};

TEST_F(TileWindowTest, ABarAloneWaitsForItsMomentAndNothingElseDoes) {
    EXPECT_FALSE(tile_.SetState(Burning(45), true));
    EXPECT_EQ(Shown(), TileText(Burning(45)));

    // Between two moments a bar's move waits; the tile still says the last percent shown.
    EXPECT_TRUE(tile_.SetState(Burning(46), false));
    EXPECT_EQ(Shown(), TileText(Burning(45)));
    EXPECT_FALSE(tile_.SetState(Burning(47), true));
    EXPECT_EQ(Shown(), TileText(Burning(47)));

    // How a run ends is shown at once, whatever moment it comes at, and so is a new step.
    const TileState changes[] = {Ended(SlotState::kVerifying), Ended(SlotState::kOk),
                                 Ended(SlotState::kFailed), Ended(SlotState::kStopped),
                                 TileState{L"A1", false, {}}};
    for (const TileState& change : changes) {
        SCOPED_TRACE(TileText(change));
        EXPECT_TRUE(tile_.SetState(Burning(48), false));
        EXPECT_FALSE(tile_.SetState(change, false));
        EXPECT_EQ(Shown(), TileText(change));
        EXPECT_FALSE(tile_.SetState(Burning(0), true));
    }
}

}  // namespace
