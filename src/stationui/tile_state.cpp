#include "stationui/tile_state.h"

#include <algorithm>

#include "stationui/shown_text.h"

namespace {

std::wstring WithPercent(const wchar_t* word, int percent) {
    return std::wstring(word) + L" " + std::to_wstring(std::clamp(percent, 0, 100)) + L" %";
}

// One line: a reason from the engine may hold line breaks or tabs (the tile text uses tabs).
std::wstring OneLine(std::wstring text) {
    for (wchar_t& c : text) {
        if (c == L'\t' || c == L'\r' || c == L'\n')
            c = L' ';
    }
    return text;
}

}  // namespace

namespace {

const wchar_t kUnpluggedWord[] = L"FAILED - unplugged";
const wchar_t kNotStartedWord[] = L"Not started - press Start";

}  // namespace

std::wstring TileWord(const TileState& tile) {
    if (!tile.occupied)
        return L"Empty";
    const StationSlot& slot = tile.slot;
    switch (slot.state) {
        case SlotState::kWaiting:
            return slot.reason.empty() ? L"Waiting" : L"Waiting: in use";
        case SlotState::kComparing:
            return WithPercent(L"Comparing", slot.percent);
        case SlotState::kBurning:
            return WithPercent(L"Burning", slot.percent);
        case SlotState::kChecking:
            return WithPercent(L"Checking", slot.percent);
        case SlotState::kVerifying:
            return L"Verifying";
        case SlotState::kOk:
            return L"OK - remove";
        case SlotState::kFailed:
            return slot.unplugged ? kUnpluggedWord : L"FAILED - remove";
        case SlotState::kStopped:
            return L"Stopped - remove";
        case SlotState::kNotRun:
            return L"Not run - remove";
        case SlotState::kProbing:
            return L"Checking";
        case SlotState::kNoAccess:
            return L"No access";
        case SlotState::kNotStarted:
            return kNotStartedWord;
    }
    return L"?";
}

std::vector<std::wstring> EveryTileWord() {
    std::vector<std::wstring> words = {L"Empty", L"Waiting: in use", kUnpluggedWord};
    TileState tile;
    tile.occupied = true;
    tile.slot.percent = 100;
    for (SlotState state :
         {SlotState::kWaiting, SlotState::kComparing, SlotState::kBurning, SlotState::kChecking,
          SlotState::kVerifying, SlotState::kOk, SlotState::kFailed, SlotState::kStopped,
          SlotState::kNotRun, SlotState::kProbing, SlotState::kNoAccess, SlotState::kNotStarted}) {
        tile.slot.state = state;
        words.push_back(TileWord(tile));
    }
    return words;
}

std::vector<std::wstring> SeldomTileWords() {
    return {kUnpluggedWord, kNotStartedWord};
}

TileColours TileColoursOf(const TileState& tile) {
    if (!tile.occupied)
        return {RGB(0xE4, 0xE6, 0xE9), RGB(0x5F, 0x63, 0x68), RGB(0x9A, 0xA0, 0xA6)};
    switch (tile.slot.state) {
        case SlotState::kWaiting:
            return {RGB(0xFF, 0xE0, 0x82), RGB(0x20, 0x20, 0x20), RGB(0x80, 0x60, 0x00)};
        case SlotState::kProbing:
        case SlotState::kComparing:
        case SlotState::kBurning:
        case SlotState::kChecking:
        case SlotState::kVerifying:
            return {RGB(0xBB, 0xDE, 0xFB), RGB(0x0D, 0x1B, 0x3E), RGB(0x15, 0x65, 0xC0)};
        case SlotState::kOk:
            return {RGB(0x2E, 0x7D, 0x32), RGB(0xFF, 0xFF, 0xFF), RGB(0xFF, 0xFF, 0xFF)};
        case SlotState::kFailed:
        case SlotState::kNoAccess:
            return {RGB(0xC6, 0x28, 0x28), RGB(0xFF, 0xFF, 0xFF), RGB(0xFF, 0xFF, 0xFF)};
        case SlotState::kStopped:
        case SlotState::kNotRun:
        case SlotState::kNotStarted:
            return {RGB(0x78, 0x90, 0x9C), RGB(0xFF, 0xFF, 0xFF), RGB(0xFF, 0xFF, 0xFF)};
    }
    return {RGB(0xFF, 0xFF, 0xFF), RGB(0, 0, 0), RGB(0, 0, 0)};
}

bool ShowsProgress(const TileState& tile) {
    if (!tile.occupied)
        return false;
    switch (tile.slot.state) {
        case SlotState::kComparing:
        case SlotState::kBurning:
        case SlotState::kChecking:
        case SlotState::kVerifying:
            return true;
        default:
            return false;
    }
}

std::wstring TileSerial(const TileState& tile) {
    if (!tile.occupied || tile.slot.serialNumber.empty())
        return std::wstring();
    return OneLine(ShownText(tile.slot.serialNumber));
}

std::wstring TileReason(const TileState& tile) {
    if (!tile.occupied)
        return std::wstring();
    std::wstring reason = OneLine(ShownText(tile.slot.reason));
    if (tile.slot.unrecorded)
        reason = L"NOT RECORDED" + (reason.empty() ? L"" : L"; " + reason);
    return reason;
}

bool OnlyProgressDiffers(const TileState& shown, const TileState& now) {
    return ShowsProgress(shown) && ShowsProgress(now) && shown.slot.state == now.slot.state &&
           shown.name == now.name && TileSerial(shown) == TileSerial(now) &&
           TileReason(shown) == TileReason(now) && shown.slot.percent != now.slot.percent;
}

std::wstring TileText(const TileState& tile) {
    return OneLine(tile.name) + L"\t" + TileWord(tile) + L"\t" + TileSerial(tile) + L"\t" +
           TileReason(tile);
}
