#pragma once
// Painting one tile: its rows (name, state word, progress bar, serial number, reason) and
// fonts sized to the tile, so that a tile of any size the board gives reads as large as it
// can and every text fits.

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "stationui/tile_state.h"

struct FontDeleter {
    void operator()(HFONT font) const { ::DeleteObject(font); }
};
using OwnedFont = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;

// From the top: name, state word, serial number, and two lines at the bottom that hold the
// bar while the device is worked on and the reason once it is done.
struct TileRows {
    RECT name;
    RECT word;
    RECT serial;
    RECT reason;             // two lines
    RECT bar;                // within the reason's first line
    bool sharedTop = false;  // a short tile: the serial number is on the name's row
};

// The rows of a tile whose client area is client, at the window's dpi.
TileRows LayOutTileRows(const RECT& client, UINT dpi);

// The fonts of a tile: the state font fits the longest state word in the row's width.
struct TileFonts {
    OwnedFont name;
    OwnedFont word;
    OwnedFont wordTwoLines;  // each half of a word on a line of its own
    OwnedFont detail;
    int detailHeight = 0;      // the detail font's character height
    bool twoLineWord = false;  // the state word goes on two lines ("OK", "remove")
};
TileFonts MakeTileFonts(HDC dc, const TileRows& rows);

// The font of a failure's reason: the detail font, or a smaller one in which the whole reason
// fits its two lines, down to a little under the dialog font's size (beyond that its second
// line ends in "...").
OwnedFont ReasonFont(HDC dc, const RECT& row, UINT dpi, int detailHeight,
                     const std::wstring& reason);
// The reason on the lines of width it takes in font: itself, or its start up to a blank and
// the rest (which may not fit: it is painted ending in "...").
std::vector<std::wstring> ReasonLines(HDC dc, HFONT font, int width, const std::wstring& reason);
// The same with font already selected into dc.
std::vector<std::wstring> ReasonLinesInSelectedFont(HDC dc, HFONT font, int width,
                                                    const std::wstring& reason);

// The lines a state word is painted on: itself, or on two lines its state and what to do
// ("FAILED", "remove"), or its state and percent ("Burning", "45 %").
std::vector<std::wstring> WordLines(const std::wstring& word, bool twoLines);
// Line `line` of `lines` of the word's row.
RECT WordLineRow(const RECT& wordRow, std::size_t line, std::size_t lines);

// The message font's face (Segoe UI on Windows), in which the tiles are written.
std::wstring TileFontFace();

// The extent of text in font.
SIZE TextExtent(HDC dc, HFONT font, const std::wstring& text);

// The rows and fonts of a tile of one size at one dpi. Finding them measures many texts:
// a tile keeps them while its size stays, so that a board redrawn often costs little.
struct TileLook {
    RECT client = {};
    UINT dpi = 0;
    TileRows rows = {};
    TileFonts fonts;
    std::wstring reason;  // the text reasonFont was chosen for
    OwnedFont reasonFont;
};
// Makes *look anew when it was made for another size or dpi.
void UpdateTileLook(HDC dc, const RECT& client, UINT dpi, TileLook* look);

// Paints the tile into dc (the tile's client area) in look, made for that area.
void PaintTile(HDC dc, TileLook* look, const TileState& tile);
