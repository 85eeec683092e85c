#include "stationui/tile_wnd.h"

#include "stationui/tile_paint.h"
#include "ui/framework/resources.h"
#include "stationui/station_dpi.h"

const wchar_t kTileClassName[] = L"TarvoStationTile";

namespace {

bool RegisterTileClass() {
    static const bool registered = [] {
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = ::DefWindowProcW;
        windowClass.hInstance = ResourceInstance();
        windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kTileClassName;
        return ::RegisterClassExW(&windowClass) != 0 ||
               ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

// What a tile shows differs in anything the operator sees.
bool SameLook(const TileState& a, const TileState& b) {
    return TileText(a) == TileText(b) && ShowsProgress(a) == ShowsProgress(b) &&
           (!ShowsProgress(a) || a.slot.percent == b.slot.percent);
}

}  // namespace

CTileWnd::~CTileWnd() {
    if (m_hWnd != nullptr) {
        HWND window = m_hWnd;
        ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(::DefWindowProcW));
        Detach();
        ::DestroyWindow(window);
    }
}

bool CTileWnd::Create(HWND parent, int nID) {
    if (!RegisterTileClass())
        return false;
    HWND window = ::CreateWindowExW(0, kTileClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                    parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(nID)),
                                    ResourceInstance(), nullptr);
    if (window == nullptr || !Attach(window))
        return false;
    // Found again by each message from the window's own memory: a property is a round trip
    // to the window server under Wine, and a busy board sends its tiles many messages.
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WindowProc));
    ShowText();
    return true;
}

void CTileWnd::ShowText() {
    std::wstring text = TileText(m_shown);
    if (text == m_text)
        return;
    m_text = std::move(text);
    ::SetWindowTextW(m_hWnd, m_text.c_str());
}

bool CTileWnd::SetState(const TileState& tile, bool progressNow) {
    m_state = tile;
    if (m_bShown && SameLook(tile, m_shown))
        return false;
    if (m_bShown && !progressNow && OnlyProgressDiffers(m_shown, tile))
        return true;
    m_shown = tile;
    m_bShown = true;
    ShowText();
    PaintNow();
    return false;
}

// Painted at once rather than invalidated: a repaint through WM_PAINT asks the window server
// several times more (the update region, the caret), and the board changes ten times a second.
void CTileWnd::PaintNow() {
    HDC dc = ::GetDC(m_hWnd);
    if (dc == nullptr) {
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
        return;
    }
    Paint(dc);
    ::ReleaseDC(m_hWnd, dc);
}

LRESULT CALLBACK CTileWnd::WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* tile = reinterpret_cast<CTileWnd*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (tile != nullptr) {
        switch (message) {
            case WM_PAINT:
                tile->OnPaint();
                return 0;
            case WM_ERASEBKGND:
                return 1;  // painted whole in WM_PAINT, without a flash of background
            case WM_NCDESTROY:
                ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
                tile->Detach();
                break;
        }
    }
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
}

void CTileWnd::OnPaint() {
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(m_hWnd, &paint);
    Paint(dc);
    ::EndPaint(m_hWnd, &paint);
}

// Painted into a bitmap first: a board of tiles updated ten times a second would flicker.
void CTileWnd::Paint(HDC dc) {
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    if (HDC memory = m_buffer.Prepare(dc, client.right, client.bottom)) {
        UpdateTileLook(memory, client, StationWindowDpi(m_hWnd), &m_look);
        PaintTile(memory, &m_look, m_shown);
        m_buffer.CopyTo(dc);
    }
}
