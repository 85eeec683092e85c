#pragma once
// Windows only: the system's own one-line text for an error code (GetLastError), or its
// number where the system has no text.

#include <windows.h>

#include <string>

std::string SystemErrorText(DWORD code);
