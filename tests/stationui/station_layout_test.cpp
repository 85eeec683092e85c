// The real window's board at several sizes and numbers of sockets: every tile inside the
// client area, apart from the others and from the header, the buttons and the banner.

#include <windows.h>

#include <gtest/gtest.h>

#include "station_resource.h"
#include "station_window_fixture.h"
#include "stationui/tile_paint.h"

namespace {

RECT InClient(HWND window) {
    RECT rect;
    ::GetWindowRect(window, &rect);
    ::MapWindowPoints(nullptr, ::GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

bool Overlap(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

class StationLayoutTest : public StationWindowTest {};

TEST_F(StationLayoutTest, TilesFitTheWindowApartFromEachOtherAndTheHeader) {
    const SIZE sizes[] = {
        {400, 300} /* below the smallest: held there */, {800, 600}, {1600, 1000}, {700, 1200}};
    for (int count : {1, 7, 24}) {
        std::string station = "image = sample.rom\n";  // no device filter: the banner shows
        for (int i = 1; i <= count; ++i)
            station += "socket = S" + std::to_string(i) + " 1-" + std::to_string(i) + "\n";
        folder_.Write("station.tarvo", station);
        Open(folder_.Wide("station.tarvo"));
        for (const SIZE& size : sizes) {
            SCOPED_TRACE(std::to_string(count) + " sockets, " + std::to_string(size.cx) + " x " +
                         std::to_string(size.cy));
            ::SetWindowPos(hwnd_, nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
            PumpUntil([] { return true; });
            RECT client;
            ::GetClientRect(hwnd_, &client);
            const std::vector<std::wstring> tiles = Tiles();
            ASSERT_EQ(tiles.size(), static_cast<std::size_t>(count));
            std::vector<RECT> placed;
            for (int i = 0; i < count; ++i) {
                const RECT tile = InClient(Item(IDC_TILE_FIRST + i));
                EXPECT_GT(tile.right - tile.left, 0);
                EXPECT_GT(tile.bottom - tile.top, 0);
                EXPECT_TRUE(tile.left >= 0 && tile.top >= 0 && tile.right <= client.right &&
                            tile.bottom <= client.bottom)
                    << "tile " << i;
                for (const RECT& other : placed)
                    EXPECT_FALSE(Overlap(tile, other)) << "tile " << i;
                for (int id : {IDC_IMAGE_TEXT, IDC_TALLY, IDC_RECORDS_TEXT, IDC_START, IDC_STOP,
                               IDC_OPEN, IDC_SETTINGS, IDC_RUN_STATE, IDC_BANNER})
                    EXPECT_FALSE(Overlap(tile, InClient(Item(id)))) << "tile " << i << ", " << id;
                placed.push_back(tile);
            }
        }
        wnd_.reset();
        runner_.reset();
    }
}

}  // namespace

namespace {

SIZE TextSizeIn(HWND control, const std::wstring& text) {
    HDC dc = ::GetDC(control);
    HGDIOBJ old =
        ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE size = {};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
    return size;
}

// At the smallest size the window takes: the tally with counts of four digits and every
// button's caption fit their controls.
TEST_F(StationLayoutTest, TheHeaderTextsFitAtTheSmallestWindow) {
    folder_.Write("station.tarvo", "image = sample.rom\n");
    Open(folder_.Wide("station.tarvo"));
    ::SetWindowPos(hwnd_, nullptr, 0, 0, 10, 10, SWP_NOZORDER | SWP_NOACTIVATE);
    PumpUntil([] { return true; });
    const struct {
        int id;
        std::wstring text;
    } texts[] = {
        {IDC_TALLY,
         L"OK 8888    Failed 8888    Stopped 8888    Running 24    First-pass yield 100 %"},
        {IDC_START, L"Start"},
        {IDC_STOP, L"Stop"},
        {IDC_OPEN, L"Open..."},
        {IDC_SETTINGS, L"Settings..."},
        {IDC_RUN_STATE, L"Stopping: devices finish their chunk"},
    };
    for (const auto& t : texts) {
        RECT client;
        ::GetClientRect(Item(t.id), &client);
        const SIZE size = TextSizeIn(Item(t.id), t.text);
        EXPECT_LE(size.cx, client.right) << t.id;
        EXPECT_LE(size.cy, client.bottom) << t.id;
    }
    // How a run ended wraps onto the run state's lines and is never cut.
    HWND state = Item(IDC_RUN_STATE);
    RECT client;
    ::GetClientRect(state, &client);
    const std::wstring ended =
        L"Station stopped (station stopped: OK 8888, failed 8888, running 24, stopped 8888)";
    HDC dc = ::GetDC(state);
    HGDIOBJ old =
        ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(state, WM_GETFONT, 0, 0)));
    RECT wrapped = {0, 0, client.right, 0};
    ::DrawTextW(dc, ended.c_str(), static_cast<int>(ended.size()), &wrapped,
                DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    ::SelectObject(dc, old);
    ::ReleaseDC(state, dc);
    EXPECT_LE(wrapped.bottom, client.bottom) << "the run's end is cut";
    EXPECT_LE(wrapped.right, client.right);
}

}  // namespace

namespace {

// The character height of a font (its em, without internal leading), in pixels.
int CharacterHeight(HDC dc, HFONT font) {
    HGDIOBJ old = ::SelectObject(dc, font);
    TEXTMETRICW metrics = {};
    ::GetTextMetricsW(dc, &metrics);
    ::SelectObject(dc, old);
    return metrics.tmHeight - metrics.tmInternalLeading;
}

// A board of 24 sockets read from two metres: the window as it opens (85 % of the screen)
// on the demo's 1024 x 640 screen and on a full-HD one, at 96 and 144 dpi. The tile comes
// from the real window at 96 dpi (its header, margins and gaps); at 144 dpi everything is
// half as large again, the tile too.
TEST_F(StationLayoutTest, TwentyFourSocketsReadFromADistanceOnTheDemosScreenAndFullHd) {
    std::string station = "image = sample.rom\ndevice = 0a12:0001\n";
    for (int i = 1; i <= 24; ++i)
        station += "socket = S" + std::to_string(i) + " 1-" + std::to_string(i) + "\n";
    folder_.WriteImage("sample.rom");
    folder_.Write("station.tarvo", station);
    Open(folder_.Wide("station.tarvo"));
    const struct {
        const char* name;
        int screenWidth;  // at 96 dpi: what the window has of the screen
        int screenHeight;
        UINT dpi;
        int smallestWord;  // the state word's character height at least
    } screens[] = {
        {"1024 x 640, 96 dpi", 1024, 640, 96, 10},
        {"1024 x 640, 144 dpi", 1024, 640, 144, 14},
        {"1920 x 1080, 96 dpi", 1920, 1080, 96, 24},
        {"1920 x 1080, 144 dpi", 1280, 720, 144, 20},
    };
    const std::wstring reason = L"the device does not answer; nothing was written";
    HDC dc = ::GetDC(hwnd_);
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.name);
        ::SetWindowPos(hwnd_, nullptr, 0, 0, screen.screenWidth * 85 / 100,
                       screen.screenHeight * 85 / 100, SWP_NOZORDER | SWP_NOACTIVATE);
        PumpUntil([] { return true; });
        RECT tile = InClient(Item(IDC_TILE_FIRST));
        const int scale = static_cast<int>(screen.dpi);
        const RECT client = {0, 0, ::MulDiv(tile.right - tile.left, scale, 96),
                             ::MulDiv(tile.bottom - tile.top, scale, 96)};
        const TileRows rows = LayOutTileRows(client, screen.dpi);
        const TileFonts fonts = MakeTileFonts(dc, rows);
        EXPECT_GE(CharacterHeight(dc, fonts.word.get()), screen.smallestWord);
        EXPECT_GE(CharacterHeight(dc, fonts.name.get()), 14) << "the socket's name";
        EXPECT_GE(CharacterHeight(dc, fonts.detail.get()), 14) << "the serial number";
        const OwnedFont font = ReasonFont(dc, rows.reason, screen.dpi, fonts.detailHeight, reason);
        const std::vector<std::wstring> lines =
            ReasonLines(dc, font.get(), rows.reason.right - rows.reason.left, reason);
        EXPECT_LE(TextExtent(dc, font.get(), lines.back()).cx, rows.reason.right - rows.reason.left)
            << "the reason is cut";
    }
    ::ReleaseDC(hwnd_, dc);
}

}  // namespace
