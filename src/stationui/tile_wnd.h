#pragma once
// One socket's tile on the board: a child window painted by the program. Its window text is
// its state ("A1\tOK - remove\tSN123\t"), so another program reads it with WM_GETTEXT.

#include <windows.h>

#include <string>

#include "stationui/paint_buffer.h"
#include "stationui/tile_paint.h"
#include "stationui/tile_state.h"
#include "ui/framework/wnd.h"

// The window class of the tiles.
extern const wchar_t kTileClassName[];

class CTileWnd : public CWnd {
  public:
    ~CTileWnd() override;

    // Creates the tile as child nID of parent. False when the window could not be made.
    bool Create(HWND parent, int nID);
    // Shows tile; repaints only when what it shows changed. A change of progress alone is
    // shown only when progressNow: else it waits, and true is returned.
    bool SetState(const TileState& tile, bool progressNow = true);
    // The state last given (the one shown differs while its progress waits).
    const TileState& State() const { return m_state; }

  private:
    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    void OnPaint();
    void PaintNow();
    void Paint(HDC dc);
    // Sets the window text to the state's, when it differs from the one set last.
    void ShowText();

    TileState m_state;
    TileState m_shown;      // painted and in the window text
    std::wstring m_text;    // the window text set last
    TileLook m_look;        // the rows and fonts of the tile's last size
    PaintBuffer m_buffer;   // the tile as last painted
    bool m_bShown = false;  // a state has been shown once
};
