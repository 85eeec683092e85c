#pragma once
// An edit and a static control that can show their text in red. The flag is read by the
// main dialog's colour handler; the controls themselves handle no message.

#include <windows.h>

#include "ui/framework/controls.h"

class CRedEdit : public CEdit {
  public:
    BOOL m_bRed = FALSE;
};

class CRedText : public CStatic {
  public:
    BOOL m_bRed = FALSE;
};

constexpr COLORREF kRedText = RGB(255, 0, 0);
constexpr COLORREF kBlackText = RGB(0, 0, 0);

// The text colour for a control's flag: red, or black (not the system's text colour).
inline COLORREF HighlightTextColour(BOOL bRed) {
    return bRed ? kRedText : kBlackText;
}

// Changes a control's flag and repaints it at once in the new colour. Window thread only.
template <class RedControl>
void SetRedFlag(RedControl& control, BOOL bRed) {
    control.m_bRed = bRed;
    control.InvalidateRect(nullptr, TRUE);
}
