#pragma once
// The open-file dialog. Like the message boxes it goes through a replaceable handler, so
// tests choose files without driving the system's dialog.

#include <windows.h>

#include <functional>
#include <string>

// filter: "label|pattern|...|" pairs ending with "||", as the file dialogs of the framework
// take them. Returns the full path of the chosen file, or nothing when the user cancelled.
using OpenFileHandler =
    std::function<bool(HWND owner, const std::wstring& filter, std::wstring* path)>;

// An open dialog owned by owner: the file and its path must exist, no read-only check box.
bool ShowOpenFileDialog(HWND owner, const std::wstring& filter, std::wstring* path);
// Installs handler and returns the one it replaces; an empty handler restores the dialog.
OpenFileHandler SetOpenFileHandler(OpenFileHandler handler);
