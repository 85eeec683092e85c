#pragma once
// The open-file and save-file dialogs. Like the message boxes it goes through a replaceable
// handler, so tests choose files without driving the system's dialog.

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

// A save dialog owned by owner: its folder must exist; defaultExtension (no dot) is added to a
// name typed without one; askBeforeReplacing asks before an existing file is chosen. Returns
// the full path, or nothing when the user cancelled.
using SaveFileHandler =
    std::function<bool(HWND owner, const std::wstring& filter, const std::wstring& defaultExtension,
                       bool askBeforeReplacing, std::wstring* path)>;
bool ShowSaveFileDialog(HWND owner, const std::wstring& filter,
                        const std::wstring& defaultExtension, bool askBeforeReplacing,
                        std::wstring* path);
// Installs handler and returns the one it replaces; an empty handler restores the dialog.
SaveFileHandler SetSaveFileHandler(SaveFileHandler handler);
