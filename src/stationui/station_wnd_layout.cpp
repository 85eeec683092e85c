// Where the station window's parts go: the header and buttons along the top, the banner
// under them when it has something to say, and the board filling the rest. Measured in
// dialog units, so that the window scales with its font and the monitor's DPI.

#include "stationui/station_wnd.h"

#include <algorithm>
#include <cstdlib>

#include "station_resource.h"
#include "stationui/board_layout.h"
#include "stationui/header_texts.h"
#include "stationui/station_dpi.h"

namespace {

constexpr int kMargin = 7;        // dialog units around the window's parts
constexpr int kButtonWidth = 70;  // Start, Stop, Open..., Settings...
constexpr int kBigButtonHeight = 22;
constexpr int kButtonHeight = 14;
constexpr int kLineHeight = 10;
constexpr int kTallyHeight = 18;
constexpr int kRunStateLines = 3;
constexpr int kMaxBannerLines = 6;
constexpr int kTileGap = 8;  // pixels at 96 dpi
// The smallest window in which a board of 24 tiles still reads, in dialog units.
constexpr int kMinWidth = 460;
constexpr int kMinHeight = 260;

void Place(HWND dialog, int id, int x, int y, int width, int height) {
    ::SetWindowPos(::GetDlgItem(dialog, id), nullptr, x, y, std::max(width, 0), std::max(height, 0),
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

int CStationWnd::DialogX(int units) {
    RECT rect = {0, 0, units, 0};
    ::MapDialogRect(m_hWnd, &rect);
    return rect.right;
}

int CStationWnd::DialogY(int units) {
    RECT rect = {0, 0, 0, units};
    ::MapDialogRect(m_hWnd, &rect);
    return rect.bottom;
}

// The tally in bold type up to twice the dialog font's height, as large as fits the header's
// width with counts of four digits.
void CStationWnd::MakeFonts() {
    m_nTallyFor = -1;
    FitTallyFont(m_nHeaderWidth);
}

void CStationWnd::FitTallyFont(int width) {
    m_nHeaderWidth = width;
    HFONT dialogFont = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    LOGFONTW font = {};
    if (width <= 0 || width == m_nTallyFor || dialogFont == nullptr ||
        ::GetObjectW(dialogFont, sizeof(font), &font) == 0)
        return;
    BoardHeader widest;
    widest.ok = widest.failed = 8888;
    widest.running = 24;
    widest.firstPassUnits = widest.firstPassOk = 1;
    const std::wstring text = TallyLine(widest, 8888);
    const int smallest = std::abs(font.lfHeight);
    int height = DialogY(kTallyHeight) * 3 / 4;
    font.lfWidth = 0;
    font.lfWeight = FW_BOLD;
    HDC dc = ::GetDC(m_hWnd);
    for (; height > smallest; --height) {
        font.lfHeight = -height;
        OwnedFont candidate(::CreateFontIndirectW(&font));
        HGDIOBJ old = ::SelectObject(dc, candidate.get());
        SIZE size = {};
        ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        ::SelectObject(dc, old);
        if (size.cx <= width)
            break;
    }
    ::ReleaseDC(m_hWnd, dc);
    font.lfHeight = -height;
    m_tallyFont.reset(::CreateFontIndirectW(&font));
    m_nTallyFor = width;
    // The banner in bold type a quarter larger than the dialog's.
    font.lfHeight = -(smallest * 5 / 4);
    m_bannerFont.reset(::CreateFontIndirectW(&font));
    SendDlgItemMessageW(m_hWnd, IDC_TALLY, WM_SETFONT, reinterpret_cast<WPARAM>(m_tallyFont.get()),
                        TRUE);
}

void CStationWnd::LayOut() {
    if (m_hWnd == nullptr || IsIconic())
        return;
    RECT client;
    GetClientRect(&client);
    const int margin = DialogX(kMargin);
    const int gap = DialogX(4);
    const int buttonWidth = DialogX(kButtonWidth);
    const int buttonsLeft = client.right - margin - 2 * buttonWidth - gap;
    int y = DialogY(kMargin);

    // The buttons and the run's state on the right.
    Place(m_hWnd, IDC_START, buttonsLeft, y, buttonWidth, DialogY(kBigButtonHeight));
    Place(m_hWnd, IDC_STOP, buttonsLeft + buttonWidth + gap, y, buttonWidth,
          DialogY(kBigButtonHeight));
    const int smallTop = y + DialogY(kBigButtonHeight) + DialogY(3);
    Place(m_hWnd, IDC_OPEN, buttonsLeft, smallTop, buttonWidth, DialogY(kButtonHeight));
    Place(m_hWnd, IDC_SETTINGS, buttonsLeft + buttonWidth + gap, smallTop, buttonWidth,
          DialogY(kButtonHeight));
    const int stateTop = smallTop + DialogY(kButtonHeight) + DialogY(3);
    // Two lines: how the last run ended is never cut.
    Place(m_hWnd, IDC_RUN_STATE, buttonsLeft, stateTop, 2 * buttonWidth + gap,
          DialogY(kRunStateLines * kLineHeight));

    // The header's lines on the left, up to the buttons.
    const int headerWidth = buttonsLeft - gap - margin;
    FitTallyFont(headerWidth);
    Place(m_hWnd, IDC_IMAGE_TEXT, margin, y, headerWidth, DialogY(kLineHeight));
    Place(m_hWnd, IDC_TALLY, margin, y + DialogY(kLineHeight + 2), headerWidth,
          DialogY(kTallyHeight));
    Place(m_hWnd, IDC_RECORDS_TEXT, margin, y + DialogY(kLineHeight + kTallyHeight + 4),
          headerWidth, DialogY(kLineHeight));
    const bool shift = !WindowTextOf(::GetDlgItem(m_hWnd, IDC_SHIFT_TEXT)).empty();
    const int headerLines = shift ? 3 : 2;
    Place(m_hWnd, IDC_SHIFT_TEXT, margin, y + DialogY(2 * kLineHeight + kTallyHeight + 6),
          headerWidth, shift ? DialogY(kLineHeight) : 0);
    y = std::max(stateTop + DialogY(kRunStateLines * kLineHeight),
                 y + DialogY(headerLines * kLineHeight + kTallyHeight + 2 * headerLines)) +
        DialogY(4);

    const int width = client.right - 2 * margin;
    if (!m_bannerLines.empty()) {
        const int bannerHeight = BannerHeight(width);
        Place(m_hWnd, IDC_BANNER, margin, y, width, bannerHeight);
        y += bannerHeight + DialogY(3);
    }
    const int tileGap =
        ::MulDiv(kTileGap, static_cast<int>(StationWindowDpi(m_hWnd)), USER_DEFAULT_SCREEN_DPI);
    m_rcBoard = {margin - tileGap, y - tileGap, client.right - margin + tileGap,
                 client.bottom - margin + tileGap};
    PlaceTiles(m_rcBoard);
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CStationWnd::PlaceTiles(const RECT& board) {
    const int gap =
        ::MulDiv(kTileGap, static_cast<int>(StationWindowDpi(m_hWnd)), USER_DEFAULT_SCREEN_DPI);
    const std::vector<RECT> places = LayOutTiles(static_cast<int>(m_tiles.size()), board, gap);
    for (std::size_t i = 0; i < m_tiles.size(); ++i) {
        const RECT rect = i < places.size() ? places[i] : RECT{0, 0, 0, 0};
        ::SetWindowPos(m_tiles[i]->m_hWnd, nullptr, rect.left, rect.top, rect.right - rect.left,
                       rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

int CStationWnd::BannerPadding() {
    return DialogX(4);
}

// The banner's lines at this width, wrapped as they are painted, at most kMaxBannerLines
// lines high.
int CStationWnd::BannerHeight(int width) {
    HWND banner = ::GetDlgItem(m_hWnd, IDC_BANNER);
    const std::wstring text = WindowTextOf(banner);
    HDC dc = ::GetDC(banner);
    HGDIOBJ old = ::SelectObject(dc, m_bannerFont.get());
    RECT rect = {0, 0, width - 2 * BannerPadding(), 0};
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect,
                DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    TEXTMETRICW metrics = {};
    ::GetTextMetricsW(dc, &metrics);
    ::SelectObject(dc, old);
    ::ReleaseDC(banner, dc);
    const int most = metrics.tmHeight * kMaxBannerLines;
    return std::min<int>(rect.bottom, most) + 2 * DialogY(3);
}

void CStationWnd::PaintBanner(const DRAWITEMSTRUCT& item) {
    HDC dc = item.hDC;
    ::FillRect(dc, &item.rcItem, m_hBannerBrush);
    const std::wstring text = WindowTextOf(item.hwndItem);
    RECT rect = item.rcItem;
    ::InflateRect(&rect, -BannerPadding(), -DialogY(3));
    HGDIOBJ old = ::SelectObject(dc, m_bannerFont.get());
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, RGB(0xFF, 0xFF, 0xFF));
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect,
                DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS);
    ::SelectObject(dc, old);
}

void CStationWnd::OnGetMinMaxInfo(MINMAXINFO* info) {
    if (m_hWnd == nullptr)
        return;
    RECT rect = {0, 0, kMinWidth, kMinHeight};
    ::MapDialogRect(m_hWnd, &rect);
    ::AdjustWindowRectEx(&rect, static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)), TRUE,
                         static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)));
    info->ptMinTrackSize.x = rect.right - rect.left;
    info->ptMinTrackSize.y = rect.bottom - rect.top;
}
