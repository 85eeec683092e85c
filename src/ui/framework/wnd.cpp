#include "ui/framework/wnd.h"

#include <algorithm>

namespace {

// The property that links a window to its object.
const wchar_t kObjectProperty[] = L"Tarvo.CWnd";

}  // namespace

CWnd::~CWnd() {
    Detach();
}

bool CWnd::Attach(HWND hWnd) {
    if (m_hWnd != nullptr || hWnd == nullptr || FromHandlePermanent(hWnd) != nullptr) {
        return false;
    }
    if (!::SetPropW(hWnd, kObjectProperty, this)) {
        return false;
    }
    m_hWnd = hWnd;
    return true;
}

HWND CWnd::Detach() {
    HWND hWnd = m_hWnd;
    if (hWnd != nullptr && ::GetPropW(hWnd, kObjectProperty) == this) {
        ::RemovePropW(hWnd, kObjectProperty);
    }
    m_hWnd = nullptr;
    return hWnd;
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
    if (hWnd == nullptr) {
        return nullptr;
    }
    return static_cast<CWnd*>(::GetPropW(hWnd, kObjectProperty));
}

std::wstring WindowTextOf(HWND hWnd) {
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(hWnd)) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(hWnd, &text[0], int(text.size()))));
    return text;
}

void SetWindowTextIfChanged(HWND hWnd, const std::wstring& text) {
    if (WindowTextOf(hWnd) != text)
        ::SetWindowTextW(hWnd, text.c_str());
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

void CWnd::CenterWindow() {
    HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
    bool overOwner = owner != nullptr && ::IsWindowVisible(owner) && !::IsIconic(owner);

    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    ::GetMonitorInfoW(::MonitorFromWindow(overOwner ? owner : m_hWnd, MONITOR_DEFAULTTOPRIMARY),
                      &monitor);
    const RECT& area = monitor.rcWork;
    RECT centre = area;
    if (overOwner) {
        ::GetWindowRect(owner, &centre);
    }

    RECT window;
    ::GetWindowRect(m_hWnd, &window);
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    int x = centre.left + (centre.right - centre.left - width) / 2;
    int y = centre.top + (centre.bottom - centre.top - height) / 2;
    x = std::max<int>(area.left, std::min<int>(x, area.right - width));
    y = std::max<int>(area.top, std::min<int>(y, area.bottom - height));
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
