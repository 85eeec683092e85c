// Ctrl+C and Ctrl+Break through the console control handler; closing the console, logging off
// and shutting down through it too, and through a hidden window for logoff and shutdown.

#include <windows.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/session_end_win32.h"

namespace {

// A backstop only: Windows ends the process sooner (about 5 s after the console is closed).
constexpr DWORD kLongestWaitForFinish = 60000;

const wchar_t kWindowClass[] = L"TarvoCliSessionEnd";

std::atomic<bool> g_interrupted{false};
std::atomic<int> g_finishedExitCode{kExitInterrupted};
std::atomic<bool> g_sessionEnding{false};

HANDLE FinishedEvent() {
    static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

// Session 0 holds the services and the tasks that run with nobody logged on: a logoff there
// is another user's.
bool InServicesSession() {
    DWORD session = 0;
    return ::ProcessIdToSessionId(::GetCurrentProcessId(), &session) && session == 0;
}

SessionEndOutcome StopAndWaitForFinish() {
    g_interrupted = true;
    if (::WaitForSingleObject(FinishedEvent(), kLongestWaitForFinish) != WAIT_OBJECT_0)
        g_finishedExitCode = kExitInterrupted;
    return SessionEndOutcome::kFinished;
}

BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        if (g_interrupted.exchange(true)) {
            static const char kMessage[] = "\ntarvo-cli: interrupted again: quitting at once\n";
            DWORD written = 0;
            ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), kMessage, sizeof kMessage - 1, &written,
                        nullptr);
            RestoreConsole();
            ::ExitProcess(kExitInterrupted);
        }
        return TRUE;
    }
    switch (HandleSessionEnd(event)) {
        case SessionEndOutcome::kNotOurs:
            return FALSE;
        case SessionEndOutcome::kIgnored:
            return TRUE;  // the default handler would end the process
        case SessionEndOutcome::kFinished:
            break;
    }
    // The program's own exit code, not the one the system gives a process it ends.
    ::ExitProcess(static_cast<UINT>(g_finishedExitCode.load()));
}

LRESULT CALLBACK SessionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_QUERYENDSESSION:
            return TRUE;  // never holds up a logoff or a shutdown
        case WM_ENDSESSION:
            // Once this returns the system may end the process at any time.
            if (wParam != FALSE && HandleEndSessionMessage(lParam) == SessionEndOutcome::kFinished)
                ::ExitProcess(static_cast<UINT>(g_finishedExitCode.load()));
            return 0;
        default:
            return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

// The window's thread: its id once the window exists, and an event set when the thread is
// done setting up (window made or not) and another when it has ended.
std::atomic<DWORD> g_windowThreadId{0};

HANDLE WindowThreadReady() {
    static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

HANDLE WindowThreadEnded() {
    static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

HWND MakeSessionWindow() {
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = SessionWindowProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    if (::RegisterClassExW(&windowClass) == 0)
        return nullptr;
    return ::CreateWindowExW(0, kWindowClass, L"tarvo-cli", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                             nullptr, windowClass.hInstance, nullptr);
}

// A hidden top-level window (message-only windows get no WM_ENDSESSION) on a thread of its
// own, until the program has finished.
void PumpSessionWindow() {
    const HWND window = MakeSessionWindow();
    if (window != nullptr)
        g_windowThreadId = ::GetCurrentThreadId();
    ::SetEvent(WindowThreadReady());
    if (window != nullptr) {
        MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0)
            ::DispatchMessageW(&message);
        ::DestroyWindow(window);
    }
    ::SetEvent(WindowThreadEnded());
}

// A process that ends while another thread is still setting up its window can be killed
// instead of ending with its code (seen under Wine): the window's thread is let finish first.
void EndSessionWindow() {
    constexpr DWORD kLongestWait = 5000;
    if (::WaitForSingleObject(WindowThreadReady(), kLongestWait) != WAIT_OBJECT_0)
        return;
    const DWORD threadId = g_windowThreadId.load();
    if (threadId != 0 && ::PostThreadMessageW(threadId, WM_QUIT, 0, 0))
        ::WaitForSingleObject(WindowThreadEnded(), kLongestWait);
}

}  // namespace

SessionEndOutcome HandleSessionEnd(DWORD consoleEvent) {
    switch (consoleEvent) {
        case CTRL_LOGOFF_EVENT:
            if (InServicesSession())
                return SessionEndOutcome::kIgnored;
            g_sessionEnding = true;
            return StopAndWaitForFinish();
        case CTRL_SHUTDOWN_EVENT:
            g_sessionEnding = true;
            return StopAndWaitForFinish();
        case CTRL_CLOSE_EVENT:
            return StopAndWaitForFinish();
        default:
            return SessionEndOutcome::kNotOurs;
    }
}

SessionEndOutcome HandleEndSessionMessage(LPARAM endSessionFlags) {
    if ((endSessionFlags & ENDSESSION_LOGOFF) != 0 && InServicesSession())
        return SessionEndOutcome::kIgnored;
    g_sessionEnding = true;
    return StopAndWaitForFinish();
}

int FinishedExitCode() {
    return g_finishedExitCode.load();
}

void InstallInterruptHandler() {
    FinishedEvent();
    WindowThreadReady();
    WindowThreadEnded();
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    try {
        std::thread(PumpSessionWindow).detach();
    } catch (const std::system_error&) {
        ::SetEvent(WindowThreadReady());  // no window: console events only
    }
}

const std::atomic<bool>& InterruptFlag() {
    return g_interrupted;
}

int InterruptExitCode() {
    return kExitInterrupted;
}

bool SessionEnding() {
    return g_sessionEnding.load();
}

void ProgramFinished(int exitCode) {
    g_finishedExitCode = exitCode;
    ::SetEvent(FinishedEvent());
    EndSessionWindow();
}
