#pragma once
// Every message box of the program goes through ShowMessageBox, so that tests can record
// and answer them instead of waiting for a user.

#include <windows.h>

#include <functional>
#include <string>

using MessageBoxHandler = std::function<int(HWND owner, const std::wstring& text,
                                            const std::wstring& caption, UINT type)>;

// MessageBoxW, or the handler installed in its place. Any thread; the handler is installed
// before the window opens and not changed while a worker may show a box.
int ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);
// Installs handler and returns the one it replaces; an empty handler restores MessageBoxW.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
