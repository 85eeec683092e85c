#include "program_window.h"

#include <commctrl.h>
#include <dbt.h>

#include "resource.h"
#include "window_probe.h"

namespace {

const wchar_t kTitle[] = L"ZEL USB Audio Device Tarvo";
constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr DWORD kCloseTimeoutMs = 30000;
constexpr UINT kResponseTimeoutMs = 5000;

struct WindowSearch {
    DWORD processId;
    const wchar_t* className;
    const wchar_t* title;
    HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId || !::IsWindowVisible(window))
        return TRUE;
    wchar_t className[64] = {};
    ::GetClassNameW(window, className, 64);
    if (search->className != nullptr && std::wstring(className) != search->className)
        return TRUE;
    if (TextOf(window) != search->title)
        return TRUE;
    search->found = window;
    return FALSE;
}

}  // namespace

ProgramWindow::ProgramWindow(const std::wstring& program, const std::wstring& workDir)
    : process_(StartProgram(program, L"\"" + program + L"\"", workDir)) {
    if (process_.hProcess == nullptr)
        return;
    // Shown only once initialised, with its device list built.
    WaitUntil(
        [&] {
            dialog_ = FindTopLevel(nullptr, kTitle);
            return dialog_ != nullptr ||
                   ::WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0;
        },
        kStartTimeout);
}

ProgramWindow::~ProgramWindow() {
    if (process_.hProcess != nullptr)
        EndProgram(&process_, Close());
}

HWND ProgramWindow::FindTopLevel(const wchar_t* className, const wchar_t* title) const {
    WindowSearch search{process_.dwProcessId, className, title, nullptr};
    ::EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring ProgramWindow::Text(int id) const {
    return TextOf(::GetDlgItem(dialog_, id));
}

bool ProgramWindow::IsEnabled(int id) const {
    return ::IsWindowEnabled(::GetDlgItem(dialog_, id)) != FALSE;
}

std::vector<std::wstring> ProgramWindow::DeviceEntries() const {
    HWND list = ::GetDlgItem(dialog_, IDC_DEVICE_LIST);
    std::vector<std::wstring> entries;
    const LRESULT count = ::SendMessageW(list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t entry[128] = {};
        if (::SendMessageW(list, CB_GETLBTEXTLEN, i, 0) < 128)
            ::SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry));
        entries.push_back(entry);
    }
    return entries;
}

int ProgramWindow::ChosenDevice() const {
    return static_cast<int>(
        ::SendMessageW(::GetDlgItem(dialog_, IDC_DEVICE_LIST), CB_GETCURSEL, 0, 0));
}

int ProgramWindow::ProgressPosition() const {
    return static_cast<int>(::SendMessageW(::GetDlgItem(dialog_, IDC_PROGRESS), PBM_GETPOS, 0, 0));
}

int ProgramWindow::ProgressHigh() const {
    return static_cast<int>(
        ::SendMessageW(::GetDlgItem(dialog_, IDC_PROGRESS), PBM_GETRANGE, FALSE, 0));
}

void ProgramWindow::Click(int id) const {
    ::PostMessageW(::GetDlgItem(dialog_, id), BM_CLICK, 0, 0);
}

void ProgramWindow::Activate() const {
    ::PostMessageW(dialog_, WM_ACTIVATE, WA_ACTIVE, 0);
}

void ProgramWindow::NotifyDeviceChange() const {
    ::PostMessageW(dialog_, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
}

bool ProgramWindow::IsResponsive() const {
    DWORD_PTR result = 0;
    return ::SendMessageTimeoutW(dialog_, WM_NULL, 0, 0, SMTO_BLOCK, kResponseTimeoutMs, &result) !=
           0;
}

std::wstring ProgramWindow::WaitForStatus(const std::vector<std::wstring>& texts,
                                          std::chrono::milliseconds timeout) const {
    std::wstring shown;
    WaitUntil(
        [&] {
            const std::wstring status = Text(IDC_STATUS);
            for (const std::wstring& text : texts) {
                if (status == text) {
                    shown = status;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return shown;
}

std::wstring ProgramWindow::ErrorBoxText() const {
    HWND box = FindTopLevel(L"#32770", L"Error");
    return box == nullptr ? std::wstring() : TextOf(::GetDlgItem(box, 0xFFFF));
}

void ProgramWindow::DismissErrorBox() const {
    if (HWND box = FindTopLevel(L"#32770", L"Error"))
        ::PostMessageW(box, WM_COMMAND, IDOK, 0);
}

bool ProgramWindow::Close() {
    if (dialog_ != nullptr && ::IsWindow(dialog_))
        ::PostMessageW(dialog_, WM_SYSCOMMAND, SC_CLOSE, 0);
    dialog_ = nullptr;
    return ::WaitForSingleObject(process_.hProcess, kCloseTimeoutMs) == WAIT_OBJECT_0;
}
