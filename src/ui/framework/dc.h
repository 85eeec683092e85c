#pragma once
// Device contexts: CDC wraps a context it does not own; CPaintDC begins painting a window
// and ends it when it goes out of scope.

#include <windows.h>

#include "ui/framework/wnd.h"

class CDC {
  public:
    explicit CDC(HDC hDC) : m_hDC(hDC) {}
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC GetSafeHdc() const { return m_hDC; }
    COLORREF SetTextColor(COLORREF colour) { return ::SetTextColor(m_hDC, colour); }
    BOOL DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }

  protected:
    HDC m_hDC;
};

class CPaintDC : public CDC {
  public:
    explicit CPaintDC(CWnd* pWnd) : CDC(nullptr), m_hWnd(pWnd->m_hWnd) {
        m_hDC = ::BeginPaint(m_hWnd, &m_ps);
    }
    ~CPaintDC() { ::EndPaint(m_hWnd, &m_ps); }

    PAINTSTRUCT m_ps = {};

  private:
    HWND m_hWnd;
};
