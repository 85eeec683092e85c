#pragma once
// A window object: an HWND with the few operations the program uses. An object can be
// attached to its window, so that code holding only the handle (the colour handler, the
// dialog procedure) finds the object and can test its run-time type.

#include <windows.h>

#include <string>

// The text of hWnd.
std::wstring WindowTextOf(HWND hWnd);
// Sets the text of hWnd unless it shows exactly that already: setting it again would draw
// the control again and scroll an edit back to its start.
void SetWindowTextIfChanged(HWND hWnd, const std::wstring& text);

class CWnd {
  public:
    CWnd() = default;
    // Detaches; the window itself is left alone (a dialog destroys its children).
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Ties this object to hWnd. REQUIRES: not attached, and no other object on hWnd.
    bool Attach(HWND hWnd);
    HWND Detach();
    // The object attached to hWnd, or null.
    static CWnd* FromHandlePermanent(HWND hWnd);

    std::wstring GetWindowText() const { return WindowTextOf(m_hWnd); }
    void SetWindowText(const std::wstring& text) { ::SetWindowTextW(m_hWnd, text.c_str()); }
    BOOL EnableWindow(BOOL bEnable = TRUE) { return ::EnableWindow(m_hWnd, bEnable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    void GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
    void InvalidateRect(const RECT* rect, BOOL bErase = TRUE) {
        ::InvalidateRect(m_hWnd, rect, bErase);
    }
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendMessageW(m_hWnd, message, wParam, lParam);
    }
    HMENU GetSystemMenu(BOOL bRevert) const { return ::GetSystemMenu(m_hWnd, bRevert); }
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    // Centres the window over its owner, or over the work area of its monitor when it has
    // no visible owner, and keeps it inside that work area.
    void CenterWindow();

    HWND m_hWnd = nullptr;
};
