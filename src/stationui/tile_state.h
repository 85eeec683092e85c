#pragma once
// What one tile of the board shows: the socket, and the device in it if there is one, in
// the words an operator reads from two metres away.

#include <windows.h>

#include <string>
#include <vector>

#include "station/board_model.h"

struct TileState {
    std::wstring name;  // the socket's name, or its port when the station file names none
    bool occupied = false;
    StationSlot slot;  // when occupied
};

// How a tile looks: background, text and progress colours.
struct TileColours {
    COLORREF background;
    COLORREF text;
    COLORREF bar;
};

// "Empty", "Burning 45 %", "Verifying", "OK - remove", "FAILED - remove", ...
std::wstring TileWord(const TileState& tile);
// Every word TileWord gives, each at its widest: the state font is sized so that all fit.
std::vector<std::wstring> EveryTileWord();
// The longest words, seen seldom (an unplugged run's end, a device plugged in while the
// station is stopped): where one would shrink every other word it goes on two lines instead.
std::vector<std::wstring> SeldomTileWords();
TileColours TileColoursOf(const TileState& tile);
// Whether the tile shows a progress bar, and its percent.
bool ShowsProgress(const TileState& tile);
// The serial number, or empty.
std::wstring TileSerial(const TileState& tile);
// Why it failed, stopped or waits, in one line; empty when there is nothing to say.
std::wstring TileReason(const TileState& tile);
// What the tiles show the same but for how far the device's work has gone (its bar and the
// percent in its word): such a change may wait a moment to be shown, any other may not.
bool OnlyProgressDiffers(const TileState& shown, const TileState& now);
// The tile's window text, for other programs (WM_GETTEXT): name, word, serial number and
// reason, separated by tabs.
std::wstring TileText(const TileState& tile);
