// What a tile says of each state, and the text another program reads from it.

#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "stationui/socket_board.h"
#include "stationui/tile_state.h"

namespace {

TileState Occupied(SlotState state, int percent = 0, const std::string& reason = "") {
    TileState tile;
    tile.name = L"A1";
    tile.occupied = true;
    tile.slot.state = state;
    tile.slot.percent = percent;
    tile.slot.reason = reason;
    tile.slot.serialNumber = "SN123";
    return tile;
}

TEST(TileWords, SayEachStateInTheOperatorsWords) {
    const struct {
        TileState tile;
        const wchar_t* word;
        bool progress;
    } cases[] = {
        {TileState{L"A1", false, {}}, L"Empty", false},
        {Occupied(SlotState::kWaiting), L"Waiting", false},
        {Occupied(SlotState::kWaiting, 0, "in use by another program"), L"Waiting: in use", false},
        {Occupied(SlotState::kComparing, 12), L"Comparing 12 %", true},
        {Occupied(SlotState::kBurning, 45), L"Burning 45 %", true},
        {Occupied(SlotState::kBurning, 130), L"Burning 100 %", true},
        {Occupied(SlotState::kChecking, 7), L"Checking 7 %", true},
        {Occupied(SlotState::kVerifying, 60), L"Verifying", true},
        {Occupied(SlotState::kOk, 100), L"OK - remove", false},
        {Occupied(SlotState::kFailed, 0, "write: no answer"), L"FAILED - remove", false},
        {Occupied(SlotState::kStopped), L"Stopped - remove", false},
        {Occupied(SlotState::kNotRun), L"Not run - remove", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::wstring(c.word).size());
        EXPECT_EQ(TileWord(c.tile), c.word);
        EXPECT_EQ(ShowsProgress(c.tile), c.progress);
    }
}

// Busy, done well, done badly, waiting and empty each have their own colour.
TEST(TileWords, KindsOfStateDifferInColour) {
    std::set<COLORREF> backgrounds;
    for (const TileState& tile :
         {TileState{L"A1", false, {}}, Occupied(SlotState::kWaiting), Occupied(SlotState::kBurning),
          Occupied(SlotState::kOk), Occupied(SlotState::kFailed), Occupied(SlotState::kStopped)})
        backgrounds.insert(TileColoursOf(tile).background);
    EXPECT_EQ(backgrounds.size(), 6u);
}

// Only a bar's move may wait to be shown: a new state, serial number or reason never does.
TEST(TileProgress, OnlyAMoveOfTheBarMayWait) {
    TileState otherSerial = Occupied(SlotState::kBurning, 46);
    otherSerial.slot.serialNumber = "SN124";
    const struct {
        TileState now;
        bool mayWait;
    } cases[] = {
        {Occupied(SlotState::kBurning, 46), true},
        {Occupied(SlotState::kBurning, 45), false},  // nothing changed
        {Occupied(SlotState::kChecking, 0), false},
        {Occupied(SlotState::kVerifying, 0), false},
        {Occupied(SlotState::kOk, 100), false},
        {Occupied(SlotState::kFailed, 45, "write: no answer"), false},
        {Occupied(SlotState::kBurning, 46, "slow"), false},
        {otherSerial, false},
        {TileState{L"A1", false, {}}, false},
    };
    const TileState shown = Occupied(SlotState::kBurning, 45);
    for (const auto& c : cases) {
        SCOPED_TRACE(TileText(c.now));
        EXPECT_EQ(OnlyProgressDiffers(shown, c.now), c.mayWait);
    }
    // Nor does the first word of a device just plugged in.
    EXPECT_FALSE(OnlyProgressDiffers(TileState{L"A1", false, {}}, shown));
}

TEST(TileText, CarriesNameStateSerialAndReasonOnOneLine) {
    EXPECT_EQ(TileText(Occupied(SlotState::kFailed, 0, "verify:\tdiffers\r\nat 0x0010")),
              L"A1\tFAILED - remove\tSN123\tverify: differs  at 0x0010");
    TileState unrecorded = Occupied(SlotState::kOk, 100);
    unrecorded.slot.unrecorded = true;
    EXPECT_EQ(TileText(unrecorded), L"A1\tOK - remove\tSN123\tNOT RECORDED");
    EXPECT_EQ(TileText(TileState{L"B2", false, {}}), L"B2\tEmpty\t\t");
    // Bytes that are not UTF-8 (a device's serial number) show as replacement characters;
    // what decodes around them stays.
    TileState odd = Occupied(SlotState::kOk, 100);
    odd.slot.serialNumber =
        "SN\xFF"
        "1\xC3\xA4\xE2\x82";
    EXPECT_EQ(TileSerial(odd), L"SN\uFFFD1\u00E4\uFFFD\uFFFD");
}

StationSlot SlotAt(const std::string& port, SlotState state, const std::string& path = "") {
    StationSlot slot;
    slot.port = port;
    slot.path = path.empty() ? "\\\\?\\hid#" + port : path;
    slot.state = state;
    return slot;
}

std::vector<std::wstring> Texts(const SocketBoard& board) {
    std::vector<std::wstring> texts;
    for (const TileState& tile : board.Tiles())
        texts.push_back(TileText(tile));
    return texts;
}

TEST(SocketBoard, NamedSocketsKeepTheirTilesAndNewPortsGetOne) {
    SocketBoard board;
    board.SetSockets({{"A1", "1-2.1"}, {"A2", "1-2.2"}});
    EXPECT_EQ(Texts(board), (std::vector<std::wstring>{L"A1\tEmpty\t\t", L"A2\tEmpty\t\t"}));

    EXPECT_TRUE(board.Show({SlotAt("1-2.2", SlotState::kOk), SlotAt("1-4", SlotState::kBurning)}));
    EXPECT_EQ(Texts(board), (std::vector<std::wstring>{L"A1\tEmpty\t\t", L"A2\tOK - remove\t\t",
                                                       L"1-4\tBurning 0 %\t\t"}));

    // Both unplugged: the tiles stay, empty; no tile is added for what is already there.
    EXPECT_FALSE(board.Show({}));
    EXPECT_EQ(Texts(board),
              (std::vector<std::wstring>{L"A1\tEmpty\t\t", L"A2\tEmpty\t\t", L"1-4\tEmpty\t\t"}));

    // A device without a port is placed by its path.
    EXPECT_TRUE(board.Show({SlotAt("", SlotState::kWaiting, "\\\\?\\hid#x")}));
    EXPECT_FALSE(board.Show({SlotAt("", SlotState::kOk, "\\\\?\\hid#x")}));
    EXPECT_EQ(Texts(board).back(), L"Device 1\tOK - remove\t\t");

    // Another station: only its own sockets.
    board.SetSockets({{"B1", "2-1"}});
    EXPECT_EQ(Texts(board), (std::vector<std::wstring>{L"B1\tEmpty\t\t"}));
}

}  // namespace
