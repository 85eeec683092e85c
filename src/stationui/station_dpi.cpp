/*
 * Looks GetDpiForWindow up at run time, so that the program also starts where user32 lacks it;
 * without it, or when it gives 0, the screen's horizontal DPI serves, and last 96.
 */
#include "stationui/station_dpi.h"

#include "system/system_library_win32.h"

UINT StationWindowDpi(HWND window) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    GetDpiForWindowFunction getDpiForWindow = nullptr;
    if (BindExport(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow", &getDpiForWindow)) {
        const UINT dpi = getDpiForWindow(window);
        if (dpi != 0)
            return dpi;
    }
    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}
