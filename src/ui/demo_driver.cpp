// Drives a running tarvo-demo.exe from outside, as a user would: waits for its window to
// show a device and an image, clicks Burn, waits for "Successed", clicks Verify, waits for
// "Compared OK". scripts/demo uses it when there is no display to watch.
//
//   tarvo-demo-driver run|devices|close [seconds] [desktop]
//     run      burn and verify; exit 0 when both succeed
//     devices  lists the devices the window shows
//     close    closes the window as its close box does
//     desktop  the name of the Wine virtual desktop the demo runs on (explorer /desktop=)
//
// Reports one line per step on the standard output.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "resource.h"

namespace {

const wchar_t kWindowTitle[] = L"ZEL USB Audio Device Tarvo";
constexpr DWORD kPollMs = 100;

struct Deadline {
    DWORD start = ::GetTickCount();
    DWORD limitMs;
    bool Passed() const { return ::GetTickCount() - start > limitMs; }
};

// WM_GETTEXT reaches controls of another process (GetWindowText does not ask them).
std::wstring TextOf(HWND window) {
    wchar_t text[256] = {};
    ::SendMessageW(window, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text));
    return text;
}

std::wstring ItemText(HWND dialog, int id) {
    return TextOf(::GetDlgItem(dialog, id));
}

void Say(const wchar_t* format, const std::wstring& text = L"") {
    std::wprintf(format, text.c_str());
    std::wprintf(L"\n");
    std::fflush(stdout);
}

HWND WaitForWindow(const Deadline& deadline) {
    for (;;) {
        // Shown only once initialised: before that its controls are still being created
        // and Burn shows the template's enabled state.
        HWND window = ::FindWindowW(nullptr, kWindowTitle);
        if (window && ::IsWindowVisible(window))
            return window;
        if (deadline.Passed())
            return nullptr;
        ::Sleep(kPollMs);
    }
}

// A message box of the program ("Error") is up: a run failed or a file was refused.
bool ErrorBoxShown(std::wstring* text) {
    HWND box = ::FindWindowW(L"#32770", L"Error");
    if (!box || !::IsWindowVisible(box))
        return false;
    *text = ItemText(box, 0xFFFF);  // the message text of a message box
    return true;
}

bool WaitForEnabled(HWND dialog, int id, const Deadline& deadline) {
    while (!::IsWindowEnabled(::GetDlgItem(dialog, id))) {
        if (deadline.Passed() || !::IsWindow(dialog))
            return false;
        ::Sleep(kPollMs);
    }
    return true;
}

// Clicks the button and waits for the status line to show `success`. A failure state or an
// error box ends the wait at once.
bool ClickAndWait(HWND dialog, int button, const wchar_t* success, const Deadline& deadline) {
    if (!WaitForEnabled(dialog, button, deadline)) {
        Say(L"%ls: not enabled (no device or no image?)", ItemText(dialog, button));
        return false;
    }
    Say(L"click %ls", ItemText(dialog, button));
    ::SendMessageW(::GetDlgItem(dialog, button), BM_CLICK, 0, 0);
    std::wstring last;
    for (;;) {
        const std::wstring status = ItemText(dialog, IDC_STATUS);
        if (status != last)
            Say(L"  status: %ls", status);
        last = status;
        if (status == success)
            return true;
        std::wstring error;
        if (status == L"Downloading failed" || status == L"Verifying failed" ||
            ErrorBoxShown(&error)) {
            if (!error.empty())
                Say(L"  message box: %ls", error);
            return false;
        }
        if (deadline.Passed() || !::IsWindow(dialog)) {
            Say(L"  timed out");
            return false;
        }
        ::Sleep(kPollMs);
    }
}

// The device list, the chosen entry marked with "*", and the chosen device's readouts.
void SayDevices(HWND dialog) {
    HWND list = ::GetDlgItem(dialog, IDC_DEVICE_LIST);
    const LRESULT count = ::SendMessageW(list, CB_GETCOUNT, 0, 0);
    const LRESULT selected = ::SendMessageW(list, CB_GETCURSEL, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t entry[64] = {};
        if (::SendMessageW(list, CB_GETLBTEXTLEN, i, 0) < 64)
            ::SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry));
        Say(i == selected ? L"device: %ls *" : L"device: %ls", entry);
    }
    if (count <= 0)
        Say(L"device: none");
    Say(L"device revision %ls",
        ItemText(dialog, IDC_DEV_REVISION) + L", build " + ItemText(dialog, IDC_DEV_BUILD));
}

bool JoinDesktop(const wchar_t* name, const Deadline& deadline) {
    for (;;) {
        if (HDESK desktop = ::OpenDesktopW(name, 0, FALSE, GENERIC_ALL))
            return ::SetThreadDesktop(desktop) != FALSE;
        if (deadline.Passed())
            return false;
        ::Sleep(kPollMs);
    }
}

int Run(const Deadline& deadline) {
    HWND dialog = WaitForWindow(deadline);
    if (!dialog) {
        Say(L"no window \"%ls\"", kWindowTitle);
        return 1;
    }
    // The image loads at the first activation and the device list at start-up; Burn is
    // enabled once both are there.
    if (!WaitForEnabled(dialog, IDC_BURN, deadline)) {
        Say(L"Burn stays disabled; file: %ls", ItemText(dialog, IDC_FILE_PATH));
        return 1;
    }
    Say(L"file: %ls", ItemText(dialog, IDC_FILE_PATH));
    Say(L"file revision %ls", ItemText(dialog, IDC_FILE_REVISION) + L", build " +
                                  ItemText(dialog, IDC_FILE_BUILD) + L", time " +
                                  ItemText(dialog, IDC_FILE_TIME));
    SayDevices(dialog);

    if (!ClickAndWait(dialog, IDC_BURN, L"Successed", deadline) ||
        !ClickAndWait(dialog, IDC_VERIFY, L"Compared OK", deadline)) {
        return 1;
    }
    Say(L"device revision %ls",
        ItemText(dialog, IDC_DEV_REVISION) + L", build " + ItemText(dialog, IDC_DEV_BUILD));
    return 0;
}

int Devices(const Deadline& deadline) {
    HWND dialog = WaitForWindow(deadline);
    if (!dialog) {
        Say(L"no window \"%ls\"", kWindowTitle);
        return 1;
    }
    SayDevices(dialog);
    return 0;
}

int Close(const Deadline& deadline) {
    HWND dialog = ::FindWindowW(nullptr, kWindowTitle);
    if (!dialog)
        return 0;
    ::PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    while (::IsWindow(dialog)) {
        if (deadline.Passed()) {
            Say(L"the window did not close");
            return 1;
        }
        ::Sleep(kPollMs);
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    const DWORD seconds = argc > 2 ? std::wcstoul(argv[2], nullptr, 10) : 60;
    const Deadline deadline{::GetTickCount(), seconds * 1000};
    // Windows are found and reached on this thread's desktop, which may still be starting.
    if (argc > 3 && !JoinDesktop(argv[3], deadline)) {
        Say(L"no desktop %ls", argv[3]);
        return 1;
    }
    if (command == L"run")
        return Run(deadline);
    if (command == L"close")
        return Close(deadline);
    if (command == L"devices")
        return Devices(deadline);
    Say(L"usage: tarvo-demo-driver run|devices|close [seconds] [desktop]");
    return 2;
}
