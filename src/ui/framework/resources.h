#pragma once
// The program's own resources: templates, strings and icons live in the executable.

#include <windows.h>

#include <string>

HINSTANCE ResourceInstance();
// The string resource nID; empty when there is none.
std::wstring LoadResourceString(UINT nID);
// The icon resource nID at the system's standard icon size (a shared icon: never destroyed).
HICON LoadResourceIcon(UINT nID);
