#include "ui_test_support.h"

#include <commctrl.h>

#include <gtest/gtest.h>

namespace {

struct Watch {
    std::wstring caption;
    CloseBy closeBy;
    ModalSighting sighting;
    HWND box = nullptr;
    int ticksAfterClose = 0;
    bool forced = false;
};

Watch* g_watch = nullptr;

// Generous bound for a box to disappear after the close action (timer ticks).
constexpr int kCloseTicks = 200;

void Record(Watch& watch, HWND box) {
    ModalSighting& s = watch.sighting;
    s.seen = true;
    s.owner = ::GetWindow(box, GW_OWNER);
    s.ownerEnabled = s.owner != nullptr && ::IsWindowEnabled(s.owner);
    ::GetWindowRect(box, &s.rect);
    if (s.owner != nullptr) {
        ::GetWindowRect(s.owner, &s.ownerRect);
    }
    for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        s.texts.push_back(WindowText(child));
    }
}

void Close(CloseBy closeBy, HWND box) {
    switch (closeBy) {
        case CloseBy::kOkButton:
            ::SendMessageW(::GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
            break;
        case CloseBy::kEscapeKey:
            ::SetFocus(::GetDlgItem(box, IDOK));
            PostKey(::GetDlgItem(box, IDOK), VK_ESCAPE);
            break;
        case CloseBy::kCloseBox:
            ::SendMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
    }
}

void CALLBACK OnWatchTimer(HWND, UINT, UINT_PTR, DWORD) {
    Watch* watch = g_watch;
    if (watch == nullptr) {
        return;
    }
    if (watch->box == nullptr) {
        HWND box = FindThreadDialog(watch->caption);
        if (box != nullptr) {
            watch->box = box;
            Record(*watch, box);
            Close(watch->closeBy, box);
        }
        return;
    }
    if (!watch->forced && ++watch->ticksAfterClose > kCloseTicks) {
        watch->forced = true;
        ::EndDialog(watch->box, 0);
    }
}

BOOL CALLBACK CollectDialog(HWND window, LPARAM param) {
    auto* found = reinterpret_cast<std::pair<const std::wstring*, HWND>*>(param);
    wchar_t className[32] = {};
    ::GetClassNameW(window, className, 32);
    if (std::wstring(className) == L"#32770" && ::IsWindowVisible(window) &&
        WindowText(window) == *found->first) {
        found->second = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

void PumpMessages(HWND dialog) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (dialog != nullptr && ::IsWindow(dialog) && ::IsDialogMessageW(dialog, &msg)) {
            continue;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

void PostKey(HWND window, UINT virtualKey, bool alt) {
    const UINT down = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
    const UINT up = alt ? WM_SYSKEYUP : WM_KEYUP;
    const LPARAM context = alt ? (1 << 29) : 0;
    ::PostMessageW(window, down, virtualKey, 1 | context);
    ::PostMessageW(window, up, virtualKey, 1 | context | (1u << 30) | (1u << 31));
}

HWND FindThreadDialog(const std::wstring& caption) {
    std::pair<const std::wstring*, HWND> found(&caption, nullptr);
    ::EnumThreadWindows(::GetCurrentThreadId(), CollectDialog, reinterpret_cast<LPARAM>(&found));
    return found.second;
}

std::wstring WindowText(HWND window) {
    wchar_t text[512] = {};
    ::GetWindowTextW(window, text, 512);
    return text;
}

int RedPixels(HWND control) {
    ::UpdateWindow(control);
    RECT client;
    ::GetClientRect(control, &client);
    HDC dc = ::GetDC(control);
    int red = 0;
    for (int y = 0; y < client.bottom; ++y) {
        for (int x = 0; x < client.right; ++x) {
            const COLORREF c = ::GetPixel(dc, x, y);
            if (GetRValue(c) >= 200 && GetGValue(c) <= 60 && GetBValue(c) <= 60) {
                ++red;
            }
        }
    }
    ::ReleaseDC(control, dc);
    return red;
}

ModalSighting WatchModal(const std::wstring& caption, CloseBy closeBy,
                         const std::function<void()>& run) {
    Watch watch{caption, closeBy, {}, nullptr, 0, false};
    g_watch = &watch;
    UINT_PTR timer = ::SetTimer(nullptr, 0, 10, OnWatchTimer);
    run();
    ::KillTimer(nullptr, timer);
    g_watch = nullptr;
    watch.sighting.closed = watch.box != nullptr && !watch.forced && !::IsWindow(watch.box);
    return watch.sighting;
}

void InitCommonControlsForTests() {
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&controls);
}

namespace {

// Every test process gets the common controls classes before its first dialog.
class CommonControlsEnvironment : public testing::Environment {
  public:
    void SetUp() override { InitCommonControlsForTests(); }
};

testing::Environment* const g_commonControls =
    testing::AddGlobalTestEnvironment(new CommonControlsEnvironment);

}  // namespace
