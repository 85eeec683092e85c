// The board's grid at every number of sockets from 1 to 24 and at window sizes from the
// smallest the window allows to a full-HD screen: tiles stay apart, inside the board, and
// every word a tile can show fits its row in the font the tile chooses.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stationui/board_layout.h"
#include "stationui/tile_paint.h"
#include "stationui/tile_state.h"

namespace {

struct BoardSize {
    const char* name;
    int width;
    int height;
    UINT dpi;
};

const BoardSize kSizes[] = {
    {"smallest window", 590, 300, 96}, {"laptop", 1330, 560, 96},    {"full HD", 1890, 880, 96},
    {"portrait", 560, 1500, 96},       {"letterbox", 1800, 260, 96}, {"200 %", 1800, 900, 192},
};

bool Overlap(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Every word a tile shows, each state at its widest, made here from the states themselves.
std::vector<std::wstring> EveryWord() {
    std::vector<std::wstring> words = {TileWord(TileState{})};
    for (int state = 0; state <= static_cast<int>(SlotState::kNotRun); ++state) {
        TileState tile;
        tile.occupied = true;
        tile.slot.state = static_cast<SlotState>(state);
        tile.slot.percent = 100;
        words.push_back(TileWord(tile));
        tile.slot.reason = "held by another program";
        words.push_back(TileWord(tile));
    }
    return words;
}

TEST(BoardLayout, TilesOfEveryCountStayApartAndInsideTheBoard) {
    for (const BoardSize& size : kSizes) {
        const RECT board = {10, 80, 10 + size.width, 80 + size.height};
        for (int count = 1; count <= 24; ++count) {
            SCOPED_TRACE(std::string(size.name) + ", " + std::to_string(count) + " sockets");
            const std::vector<RECT> tiles = LayOutTiles(count, board, 8);
            ASSERT_EQ(tiles.size(), static_cast<std::size_t>(count));
            for (std::size_t i = 0; i < tiles.size(); ++i) {
                EXPECT_TRUE(Inside(tiles[i], board));
                EXPECT_GT(tiles[i].right - tiles[i].left, 0);
                EXPECT_GT(tiles[i].bottom - tiles[i].top, 0);
                for (std::size_t j = i + 1; j < tiles.size(); ++j) {
                    EXPECT_FALSE(Overlap(tiles[i], tiles[j])) << i << " and " << j;
                }
            }
        }
    }
}

// Fewer, larger tiles read better: a board never leaves a whole row or column empty.
TEST(BoardLayout, UsesTheBoardWithoutEmptyRowsOrColumns) {
    for (const BoardSize& size : kSizes) {
        const RECT board = {0, 0, size.width, size.height};
        for (int count = 1; count <= 24; ++count) {
            SCOPED_TRACE(std::string(size.name) + ", " + std::to_string(count) + " sockets");
            const std::vector<RECT> tiles = LayOutTiles(count, board, 8);
            ASSERT_FALSE(tiles.empty());
            int columns = 0;
            while (columns < count && tiles[columns].top == tiles[0].top)
                ++columns;
            const int rows = (count + columns - 1) / columns;
            EXPECT_GT(count, (rows - 1) * columns) << "an empty row";
            EXPECT_GT(tiles.back().bottom, size.height - (tiles[0].bottom - tiles[0].top) - 16)
                << "the last row ends a tile or more above the board's end";
        }
    }
}

TEST(BoardLayout, GivesNoTilesWithoutRoom) {
    EXPECT_TRUE(LayOutTiles(0, RECT{0, 0, 800, 600}, 8).empty());
    EXPECT_TRUE(LayOutTiles(4, RECT{0, 0, 0, 600}, 8).empty());
    EXPECT_TRUE(LayOutTiles(24, RECT{0, 0, 30, 30}, 8).empty());
}

TEST(TileText, EveryWordAndLineFitsItsRowAtEverySizeTheBoardGives) {
    HDC dc = ::GetDC(nullptr);
    const std::vector<std::wstring> words = EveryWord();
    for (const BoardSize& size : kSizes) {
        for (int count : {1, 2, 5, 8, 12, 16, 24}) {
            SCOPED_TRACE(std::string(size.name) + ", " + std::to_string(count) + " sockets");
            const RECT board = {0, 0, size.width, size.height};
            const RECT tile = LayOutTiles(count, board, 8).front();
            const RECT client = {0, 0, tile.right - tile.left, tile.bottom - tile.top};
            const TileRows rows = LayOutTileRows(client, size.dpi);
            const TileFonts fonts = MakeTileFonts(dc, rows);
            std::vector<const RECT*> order = {&rows.name, &rows.word, &rows.serial, &rows.reason};
            EXPECT_TRUE(Inside(rows.bar, rows.reason)) << "the bar is on the reason's lines";
            if (rows.sharedTop) {
                EXPECT_TRUE(::EqualRect(&rows.name, &rows.serial));
                order.erase(order.begin() + 2);
            }
            for (std::size_t i = 0; i < order.size(); ++i) {
                EXPECT_TRUE(Inside(*order[i], client)) << "row " << i;
                if (i > 0) {
                    EXPECT_LE(order[i - 1]->bottom, order[i]->top) << "rows " << i - 1 << ", " << i;
                }
            }
            for (const std::wstring& word : words) {
                const std::vector<std::wstring> lines = WordLines(word, fonts.twoLineWord);
                for (std::size_t i = 0; i < lines.size(); ++i) {
                    const RECT row = WordLineRow(rows.word, i, lines.size());
                    const SIZE extent = TextExtent(dc, fonts.word.get(), lines[i]);
                    EXPECT_LE(extent.cx, row.right - row.left)
                        << std::string(lines[i].begin(), lines[i].end());
                    EXPECT_LE(extent.cy, row.bottom - row.top);
                }
            }
            const SIZE name = TextExtent(dc, fonts.name.get(), L"A12");
            EXPECT_LE(name.cx, rows.name.right - rows.name.left);
            EXPECT_LE(name.cy, rows.name.bottom - rows.name.top);
            const SIZE serial = TextExtent(dc, fonts.detail.get(),
                                           rows.sharedTop ? L"0123456789" : L"S/N 0123456789");
            EXPECT_LE(serial.cx + (rows.sharedTop ? name.cx : 0),
                      rows.serial.right - rows.serial.left);
            EXPECT_LE(serial.cy, rows.serial.bottom - rows.serial.top);
            const OwnedFont reason =
                ReasonFont(dc, rows.reason, size.dpi, fonts.detailHeight, L"Xg");
            EXPECT_LE(TextExtent(dc, reason.get(), L"Xg").cy * 2,
                      rows.reason.bottom - rows.reason.top + 2);
        }
    }
    ::ReleaseDC(nullptr, dc);
}

// A failure's reason is read up close, whole: on boards of up to 8 sockets in a window of a
// laptop's size or more it fits its two lines; it never outgrows the serial number, and where
// it cannot fit it stays readable (9 px characters at 96 dpi) and its second line ends in "...".
TEST(TileText, AFailuresReasonFitsItsTwoLinesOrStaysReadable) {
    HDC dc = ::GetDC(nullptr);
    const std::wstring reasons[] = {L"the device does not answer; nothing was written",
                                    L"the device stopped answering while verifying at 0x7f40"};
    for (const BoardSize& size : kSizes) {
        for (int count : {1, 4, 8, 16, 24}) {
            SCOPED_TRACE(std::string(size.name) + ", " + std::to_string(count) + " sockets");
            const RECT tile = LayOutTiles(count, RECT{0, 0, size.width, size.height}, 8).front();
            const RECT client = {0, 0, tile.right - tile.left, tile.bottom - tile.top};
            const TileRows rows = LayOutTileRows(client, size.dpi);
            const TileFonts fonts = MakeTileFonts(dc, rows);
            const int serialHeight = TextExtent(dc, fonts.detail.get(), L"Xg").cy;
            const int width = rows.reason.right - rows.reason.left;
            const bool roomy = count <= 8 && size.width >= 1330 && size.height >= 560;
            for (const std::wstring& reason : reasons) {
                const OwnedFont font =
                    ReasonFont(dc, rows.reason, size.dpi, fonts.detailHeight, reason);
                const std::vector<std::wstring> lines = ReasonLines(dc, font.get(), width, reason);
                ASSERT_LE(lines.size(), 2u);
                std::wstring joined;
                for (const std::wstring& line : lines)
                    joined += (joined.empty() ? L"" : L" ") + line;
                EXPECT_EQ(joined, reason) << "nothing is lost between the lines";
                EXPECT_LE(TextExtent(dc, font.get(), lines.front()).cx, width);
                const SIZE extent = TextExtent(dc, font.get(), lines.back());
                const bool fits = extent.cx <= width;
                EXPECT_LE(extent.cy, serialHeight);
                EXPECT_TRUE(fits || !roomy) << extent.cx << " px in " << width;
                EXPECT_TRUE(fits || extent.cy >= std::min(serialHeight, ::MulDiv(9, size.dpi, 96)))
                    << extent.cy << " px high";
            }
        }
    }
    ::ReleaseDC(nullptr, dc);
}

// Type grows with the tile: an operator two metres away reads a large board's words larger.
TEST(TileText, LargerTilesGetLargerWords) {
    HDC dc = ::GetDC(nullptr);
    int previous = 0;
    for (int height : {80, 160, 320}) {
        const RECT client = {0, 0, height * 16 / 10, height};
        const TileFonts fonts = MakeTileFonts(dc, LayOutTileRows(client, 96));
        const int wordHeight = TextExtent(dc, fonts.word.get(), L"Empty").cy;
        EXPECT_GT(wordHeight, previous) << "tile height " << height;
        previous = wordHeight;
    }
    ::ReleaseDC(nullptr, dc);
}

}  // namespace
