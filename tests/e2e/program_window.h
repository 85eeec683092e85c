#pragma once
// The real tarvo.exe, started in a work directory and driven from this process as a user
// would: clicks on its buttons, activation, and what its controls show (texts, enabled
// states, the device list, the progress bar, the message boxes it brings up).

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "window_probe.h"

class ProgramWindow {
  public:
    // Starts the program in workDir and waits until its main window is shown. Check
    // IsRunning() afterwards.
    ProgramWindow(const std::wstring& program, const std::wstring& workDir);
    // Closes the window as its close box does and waits for the process to end.
    ~ProgramWindow();
    ProgramWindow(const ProgramWindow&) = delete;
    ProgramWindow& operator=(const ProgramWindow&) = delete;

    bool IsRunning() const { return dialog_ != nullptr; }

    std::wstring Text(int id) const;
    bool IsEnabled(int id) const;
    // The entries of the device list and the chosen one (-1: none).
    std::vector<std::wstring> DeviceEntries() const;
    int ChosenDevice() const;
    int ProgressPosition() const;
    int ProgressHigh() const;

    // Posted, as a mouse click arrives: the call does not wait for the handler.
    void Click(int id) const;
    // The window becomes the active one again (the user comes back to it).
    void Activate() const;
    // The notification the system sends when a device comes or goes (posted).
    void NotifyDeviceChange() const;
    // Handles a message within the timeout.
    bool IsResponsive() const;

    // Waits until the status line shows one of the texts; returns the one shown, or empty on
    // a timeout.
    std::wstring WaitForStatus(const std::vector<std::wstring>& texts,
                               std::chrono::milliseconds timeout) const;
    // Waits until the condition on the window holds; false on a timeout.
    template <typename Condition>
    bool WaitUntil(Condition condition, std::chrono::milliseconds timeout) const {
        return ::WaitUntil(condition, timeout);
    }

    // The text of a message box of this program with the caption "Error" that is up;
    // empty when there is none.
    std::wstring ErrorBoxText() const;
    // Answers that box with OK.
    void DismissErrorBox() const;

    // Closes the window and waits for the process; false when it did not end in time.
    bool Close();

  private:
    HWND FindTopLevel(const wchar_t* className, const wchar_t* title) const;

    PROCESS_INFORMATION process_ = {};
    HWND dialog_ = nullptr;
};
