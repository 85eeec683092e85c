#include "ui/window_dpi.h"

#include "system/system_library_win32.h"
#include "ui/framework/resources.h"

namespace {

// From user32 at run time: Windows 10 1607 and later only.
using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using GetSystemMetricsForDpiFunction = int(WINAPI*)(int, UINT);

HMODULE User32() {
    return ::GetModuleHandleW(L"user32.dll");
}

UINT SystemDpi() {
    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

}  // namespace

UINT WindowDpi(HWND window) {
    GetDpiForWindowFunction getDpiForWindow = nullptr;
    if (BindExport(User32(), "GetDpiForWindow", &getDpiForWindow)) {
        const UINT dpi = getDpiForWindow(window);
        if (dpi != 0)
            return dpi;
    }
    return SystemDpi();
}

int SystemMetricForDpi(int index, UINT dpi) {
    GetSystemMetricsForDpiFunction getSystemMetricsForDpi = nullptr;
    if (BindExport(User32(), "GetSystemMetricsForDpi", &getSystemMetricsForDpi))
        return getSystemMetricsForDpi(index, dpi);
    return ::MulDiv(::GetSystemMetrics(index), static_cast<int>(dpi),
                    static_cast<int>(SystemDpi()));
}

OwnedIcon LoadIconForDpi(UINT id, UINT dpi) {
    const int size = SystemMetricForDpi(SM_CXICON, dpi);
    return OwnedIcon(static_cast<HICON>(::LoadImageW(ResourceInstance(), MAKEINTRESOURCEW(id),
                                                     IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
}
