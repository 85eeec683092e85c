#pragma once
// The scaling of the monitor the station window is on (96 = 100 %). The window is per-monitor
// DPI aware: tiles and the tally's large type are sized at the window's own DPI.

#include <windows.h>

// The window's monitor's DPI on Windows 10 1607 and later, else the system's.
UINT StationWindowDpi(HWND window);
