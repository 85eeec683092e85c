#include "stationui/tile_paint.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// Shares of the inner height, in percent, from the top: name, serial, and each of the two
// lines at the bottom (the bar while the device is worked on, the reason when it is done);
// the state word takes the rest. Far from the screen the word is read; the lines around it
// are read close up and need only be large enough for that.
constexpr int kNameShare = 16;
constexpr int kSerialShare = 13;
constexpr int kLowerLineShare = 13;
// The rows around the word never take more than this share of the tile.
constexpr int kMostDetailShare = 62;
// Of a shared top row, the name's share of the width (the serial number takes the rest).
constexpr int kSharedNameShare = 30;
// Rows no smaller than this many pixels: their characters stay 14 px high.
constexpr int kSmallestDetailRow = 18;
constexpr int kSmallestDetailPixels = 14;
// A failure's reason shrinks to fit its two lines, down to this character height at 96 dpi (a
// little under the dialog font's 11); a longer one still ends in "...".
constexpr int kSmallestReasonPixels = 9;

int Scaled(int pixelsAt96, UINT dpi) {
    return ::MulDiv(pixelsAt96, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

RECT Row(const RECT& inner, int top, int height) {
    return {inner.left, top, inner.right, top + height};
}

OwnedFont FontOf(int height, bool bold) {
    LOGFONTW font = {};
    font.lfHeight = -std::max(height, 1);  // the character height, without internal leading
    font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = CLEARTYPE_QUALITY;
    const std::wstring face = TileFontFace();
    face.copy(font.lfFaceName, LF_FACESIZE - 1);
    return OwnedFont(::CreateFontIndirectW(&font));
}

// The widest of texts in font.
SIZE WidestExtent(HDC dc, HFONT font, const std::vector<std::wstring>& texts) {
    SIZE widest = {};
    for (const std::wstring& text : texts) {
        const SIZE size = TextExtent(dc, font, text);
        widest.cx = std::max(widest.cx, size.cx);
        widest.cy = std::max(widest.cy, size.cy);
    }
    return widest;
}

// The largest font up to the row's height (and up to most) in which each of texts fits the
// row; *chosen: its character height.
OwnedFont FittingFont(HDC dc, const RECT& row, const std::vector<std::wstring>& texts, bool bold,
                      int most, int* chosen) {
    const int width = row.right - row.left;
    int height = std::min(static_cast<int>(row.bottom - row.top) * 80 / 100, most);
    OwnedFont font = FontOf(height, bold);
    for (int tries = 0; tries < 8 && height > 1; ++tries) {
        const SIZE size = WidestExtent(dc, font.get(), texts);
        if (size.cx <= width && size.cy <= row.bottom - row.top)
            break;
        height = std::max(1, std::min(height - 1, height * width / std::max<int>(size.cx, 1)));
        font = FontOf(height, bold);
    }
    *chosen = height;
    return font;
}

void FillRect(HDC dc, const RECT& rect, COLORREF colour) {
    ::SetBkColor(dc, colour);
    ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
}

// Selecting a font is a look-up in the display driver (under Wine it reads the X resource
// files each time): a tile's paint selects each of its fonts once and leaves it selected.
void UseFont(HDC dc, HFONT font) {
    if (::GetCurrentObject(dc, OBJ_FONT) != font)
        ::SelectObject(dc, font);
}

void DrawRow(HDC dc, HFONT font, const RECT& row, const std::wstring& text, UINT alignment) {
    if (text.empty())
        return;
    UseFont(dc, font);
    RECT rect = row;
    std::wstring shown = text;
    ::DrawTextW(dc, &shown[0], static_cast<int>(shown.size()), &rect,
                alignment | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

void DrawBar(HDC dc, const RECT& bar, UINT dpi, const TileState& tile, const TileColours& colours) {
    const int border = std::max(1, Scaled(1, dpi));
    RECT frame = bar;
    FillRect(dc, frame, colours.bar);
    ::InflateRect(&frame, -border, -border);
    FillRect(dc, frame, colours.background);
    const int percent = std::clamp(tile.slot.percent, 0, 100);
    RECT done = frame;
    done.right = frame.left + (frame.right - frame.left) * percent / 100;
    FillRect(dc, done, colours.bar);
}

}  // namespace

std::wstring TileFontFace() {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof(metrics);
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0) &&
        metrics.lfMessageFont.lfFaceName[0] != L'\0')
        return metrics.lfMessageFont.lfFaceName;
    return L"Tahoma";
}

SIZE TextExtent(HDC dc, HFONT font, const std::wstring& text) {
    const HGDIOBJ old = ::GetCurrentObject(dc, OBJ_FONT);
    if (old != font)
        ::SelectObject(dc, font);
    SIZE size = {};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    if (old != font)
        ::SelectObject(dc, old);
    return size;
}

TileRows LayOutTileRows(const RECT& client, UINT dpi) {
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    const int padding = std::max(Scaled(4, dpi), std::min(width, height) * 4 / 100);
    RECT inner = client;
    ::InflateRect(&inner, -padding, -padding);
    const int room = std::max<int>(0, inner.bottom - inner.top);
    int name = std::max(kSmallestDetailRow, room * kNameShare / 100);
    int serial = std::max(kSmallestDetailRow, room * kSerialShare / 100);
    int lowerLine =
        std::max(Scaled(kSmallestReasonPixels * 5 / 4 + 1, dpi), room * kLowerLineShare / 100);
    TileRows rows;
    // A short tile puts the serial number beside the name, so that both keep their size and
    // the word its room; in a tile too small even for that the rows shrink alike.
    const int most = room * kMostDetailShare / 100;
    rows.sharedTop = name + serial + 2 * lowerLine > most;
    if (rows.sharedTop)
        serial = 0;
    const int wanted = name + serial + 2 * lowerLine;
    if (wanted > most) {
        name = name * most / wanted;
        lowerLine = lowerLine * most / wanted;
    }
    rows.name = Row(inner, inner.top, name);
    // The bottom two lines: the reason, or (never at the same time) the bar.
    rows.reason =
        Row(inner, std::max<int>(rows.name.bottom, inner.bottom - 2 * lowerLine), 2 * lowerLine);
    rows.reason.bottom = std::min(rows.reason.bottom, inner.bottom);
    if (rows.sharedTop) {
        rows.serial = rows.name;
        rows.word = Row(inner, rows.name.bottom, rows.reason.top - rows.name.bottom);
    } else {
        rows.serial = Row(inner, std::max<int>(rows.name.bottom, rows.reason.top - serial), serial);
        rows.serial.bottom = std::min(rows.serial.bottom, rows.reason.top);
        rows.word =
            Row(inner, rows.name.bottom, std::max<int>(0, rows.serial.top - rows.name.bottom));
    }
    // The bar is thinner than its line, so that it stands apart from the texts around it.
    rows.bar = Row(inner, rows.reason.top + lowerLine / 4, lowerLine / 2);
    return rows;
}

std::vector<std::wstring> ReasonLines(HDC dc, HFONT font, int width, const std::wstring& reason) {
    // Selected once for the many measures below.
    const HGDIOBJ old = ::SelectObject(dc, font);
    std::vector<std::wstring> lines = ReasonLinesInSelectedFont(dc, font, width, reason);
    ::SelectObject(dc, old);
    return lines;
}

std::vector<std::wstring> ReasonLinesInSelectedFont(HDC dc, HFONT font, int width,
                                                    const std::wstring& reason) {
    if (TextExtent(dc, font, reason).cx <= width)
        return {reason};
    // The longest start that fits, ended at a blank where there is one.
    std::size_t fits = 0;
    for (std::size_t end = 1; end <= reason.size(); ++end) {
        if (TextExtent(dc, font, reason.substr(0, end)).cx > width)
            break;
        fits = end;
    }
    std::size_t cut = fits;
    const auto blank = reason.find_last_of(L' ', fits);
    if (fits < reason.size() && blank != std::wstring::npos && blank > 0 && blank <= fits)
        cut = blank;
    cut = std::max<std::size_t>(cut, 1);
    std::wstring rest = reason.substr(cut);
    rest.erase(0, rest.find_first_not_of(L' '));
    return {reason.substr(0, cut), rest};
}

std::vector<std::wstring> WordLines(const std::wstring& word, bool twoLines) {
    if (!twoLines)
        return {word};
    const auto dash = word.find(L" - ");
    if (dash != std::wstring::npos)
        return {word.substr(0, dash), word.substr(dash + 3)};
    const auto space = word.find(L' ');
    if (space != std::wstring::npos)
        return {word.substr(0, space), word.substr(space + 1)};
    return {word};
}

RECT WordLineRow(const RECT& wordRow, std::size_t line, std::size_t lines) {
    const int height = static_cast<int>(wordRow.bottom - wordRow.top) / static_cast<int>(lines);
    const int top = static_cast<int>(wordRow.top) + height * static_cast<int>(line);
    return {wordRow.left, top, wordRow.right, top + height};
}

TileFonts MakeTileFonts(HDC dc, const TileRows& rows) {
    TileFonts fonts;
    // The state word is what is read from a distance: the other lines stay smaller than it.
    // In a tile too narrow for the longest word on one line it goes on two, when that makes
    // it larger.
    int word = 0;
    int other = 0;
    std::vector<std::wstring> words = EveryTileWord();
    for (const std::wstring& seldom : SeldomTileWords())
        words.erase(std::remove(words.begin(), words.end(), seldom), words.end());
    fonts.word = FittingFont(dc, rows.word, words, true, INT_MAX, &word);
    std::vector<std::wstring> halves;
    for (const std::wstring& each : EveryTileWord()) {
        for (const std::wstring& half : WordLines(each, true))
            halves.push_back(half);
    }
    int twoLineWord = 0;
    fonts.wordTwoLines =
        FittingFont(dc, WordLineRow(rows.word, 0, 2), halves, true, INT_MAX, &twoLineWord);
    if (twoLineWord > word * 6 / 5) {
        fonts.word =
            FittingFont(dc, WordLineRow(rows.word, 0, 2), halves, true, INT_MAX, &twoLineWord);
        fonts.twoLineWord = true;
        word = twoLineWord;
    }
    // Name and serial number stay smaller than the word, but readable close up.
    const int detailMost = std::max(kSmallestDetailPixels, word * 4 / 5);
    const int serialMost = std::max(kSmallestDetailPixels, word * 3 / 5);
    if (rows.sharedTop) {
        // A short name on the left, the serial number without its label on the right.
        RECT left = rows.name;
        left.right = left.left + (left.right - left.left) * kSharedNameShare / 100;
        RECT right = rows.name;
        right.left = left.right;
        fonts.name = FittingFont(dc, left, {L"WW"}, true, detailMost, &other);
        fonts.detail =
            FittingFont(dc, right, {L"0123456789"}, false, serialMost, &fonts.detailHeight);
    } else {
        fonts.name = FittingFont(dc, rows.name, {L"WWWWWW"}, true, detailMost, &other);
        fonts.detail = FittingFont(dc, rows.serial, {L"S/N 0123456789"}, false, serialMost,
                                   &fonts.detailHeight);
    }
    return fonts;
}

OwnedFont ReasonFont(HDC dc, const RECT& row, UINT dpi, int detailHeight,
                     const std::wstring& reason) {
    const int width = row.right - row.left;
    const RECT line = WordLineRow(row, 0, 2);
    const int smallest = std::min(detailHeight, Scaled(kSmallestReasonPixels, dpi));
    int height = std::min(detailHeight, static_cast<int>(line.bottom - line.top) * 80 / 100);
    for (;;) {
        OwnedFont font = FontOf(height, false);
        const std::vector<std::wstring> lines = ReasonLines(dc, font.get(), width, reason);
        if (height <= smallest || TextExtent(dc, font.get(), lines.back()).cx <= width)
            return font;
        --height;
    }
}

void UpdateTileLook(HDC dc, const RECT& client, UINT dpi, TileLook* look) {
    if (look->fonts.word && look->dpi == dpi && ::EqualRect(&look->client, &client))
        return;
    look->client = client;
    look->dpi = dpi;
    look->rows = LayOutTileRows(client, dpi);
    look->fonts = MakeTileFonts(dc, look->rows);
    look->reason.clear();
    look->reasonFont.reset();
}

void PaintTile(HDC dc, TileLook* look, const TileState& tile) {
    const HGDIOBJ originalFont = ::GetCurrentObject(dc, OBJ_FONT);
    const TileRows& rows = look->rows;
    const TileFonts& fonts = look->fonts;
    const TileColours colours = TileColoursOf(tile);
    FillRect(dc, look->client, colours.background);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, colours.text);
    DrawRow(dc, fonts.name.get(), rows.name, tile.name, DT_LEFT);
    const std::wstring word = TileWord(tile);
    // A word wider than its row in the one-line font (a seldom one) goes on two lines.
    UseFont(dc, fonts.word.get());
    const bool wrapped = !fonts.twoLineWord && TextExtent(dc, fonts.word.get(), word).cx >
                                                   rows.word.right - rows.word.left;
    const HFONT wordFont = wrapped ? fonts.wordTwoLines.get() : fonts.word.get();
    const std::vector<std::wstring> lines = WordLines(word, fonts.twoLineWord || wrapped);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        RECT row = WordLineRow(rows.word, i, lines.size());
        // A word of one line in a tile of two-line words stands between their two lines.
        if (fonts.twoLineWord && lines.size() == 1)
            row = WordLineRow(rows.word, 0, 1);
        DrawRow(dc, wordFont, row, lines[i], DT_CENTER);
    }
    if (ShowsProgress(tile))
        DrawBar(dc, rows.bar, look->dpi, tile, colours);
    const std::wstring serial = TileSerial(tile);
    if (rows.sharedTop) {
        RECT right = rows.serial;
        UseFont(dc, fonts.name.get());
        right.left += TextExtent(dc, fonts.name.get(), tile.name + L"  ").cx;
        DrawRow(dc, fonts.detail.get(), right, serial, DT_RIGHT);
    } else {
        DrawRow(dc, fonts.detail.get(), rows.serial, serial.empty() ? serial : L"S/N " + serial,
                DT_LEFT);
    }
    const std::wstring reason = TileReason(tile);
    if (!reason.empty()) {
        if (!look->reasonFont || look->reason != reason) {
            look->reasonFont = ReasonFont(dc, rows.reason, look->dpi, fonts.detailHeight, reason);
            look->reason = reason;
        }
        HFONT font = look->reasonFont.get();
        UseFont(dc, font);
        const std::vector<std::wstring> reasonLines =
            ReasonLinesInSelectedFont(dc, font, rows.reason.right - rows.reason.left, reason);
        // Past its two lines the reason ends in "...".
        for (std::size_t i = 0; i < reasonLines.size(); ++i)
            DrawRow(dc, font, WordLineRow(rows.reason, i, 2), reasonLines[i], DT_LEFT);
    }
    ::SetBkMode(dc, OPAQUE);
    UseFont(dc, static_cast<HFONT>(originalFont));
}
