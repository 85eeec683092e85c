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
    ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WindowProc));
    SetWindowText(TileText(m_state));
    return true;
}

void CTileWnd::SetState(const TileState& tile) {
    if (m_bShown && SameLook(tile, m_state)) {
        m_state = tile;
        return;
    }
    m_state = tile;
    m_bShown = true;
    SetWindowTextIfChanged(m_hWnd, TileText(m_state));
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

LRESULT CALLBACK CTileWnd::WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* tile = static_cast<CTileWnd*>(FromHandlePermanent(hWnd));
    if (tile != nullptr) {
        switch (message) {
            case WM_PAINT:
                tile->OnPaint();
                return 0;
            case WM_ERASEBKGND:
                return 1;  // painted whole in WM_PAINT, without a flash of background
            case WM_NCDESTROY:
                tile->Detach();
                break;
        }
    }
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
}

// Painted into a bitmap first: a board of tiles updated ten times a second would flicker.
void CTileWnd::OnPaint() {
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(m_hWnd, &paint);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    if (HDC memory = m_buffer.Prepare(dc, client.right, client.bottom)) {
        UpdateTileLook(memory, client, StationWindowDpi(m_hWnd), &m_look);
        PaintTile(memory, &m_look, m_state);
        m_buffer.CopyTo(dc);
    }
    ::EndPaint(m_hWnd, &paint);
}
