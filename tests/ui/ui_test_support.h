#pragma once
// Helpers for driving real windows under test: a message pump that lets the dialog manager
// see keys as it does in a program, and a watcher that finds a modal box opened by the code
// under test and closes it the way a user would.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// Handles every message waiting for this thread, keys through IsDialogMessage of dialog.
void PumpMessages(HWND dialog);

// Posts a key press (down and up) to window, as the keyboard would deliver it.
void PostKey(HWND window, UINT virtualKey, bool alt = false);

// A visible dialog box of this thread with the given caption, or null.
HWND FindThreadDialog(const std::wstring& caption);

std::wstring WindowText(HWND window);

// Paints what is pending in control and counts the pixels of its client area that are
// plainly red (the highlight colour of a text).
int RedPixels(HWND control);

enum class CloseBy { kOkButton, kEscapeKey, kCloseBox };

// What the watcher saw of the box it closed.
struct ModalSighting {
    bool seen = false;
    bool closed = false;  // gone after the close action, without being forced
    HWND owner = nullptr;
    bool ownerEnabled = true;  // the owner's state while the box was open
    RECT rect = {};
    RECT ownerRect = {};
    std::vector<std::wstring> texts;  // the box's child texts, in order
};

// Watches for a modal dialog box with the given caption while the calling code runs (for
// example inside a SendMessage that opens one), then closes it. Only one watcher at a time.
// A box that does not close after the action is ended by force (the test fails on
// closed == false), so a fault cannot hang the test.
ModalSighting WatchModal(const std::wstring& caption, CloseBy closeBy,
                         const std::function<void()>& run);

// Creates the common controls classes the templates use (the progress bar).
void InitCommonControlsForTests();
