#pragma once
// What the end-to-end tests share: a window's text read from another process, a wait for a
// condition, a program started and ended, and where the program under test is.

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

// WM_GETTEXT reaches windows of another process (GetWindowText does not ask them); a window
// that does not answer within 5 s reads as empty.
inline std::wstring TextOf(HWND window) {
    wchar_t text[1024] = {};
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_BLOCK,
                          5000, &result);
    return text;
}

// Polls condition every pollMs until it holds; false on a timeout.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout, DWORD pollMs = 20) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        ::Sleep(pollMs);
    }
    return true;
}

// The path of a program of the build tree, relative to it (the tests are in tests\e2e\).
inline std::wstring BuildTreeProgram(const std::wstring& relative) {
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    path.resize(path.find_last_of(L'\\'));
    return path + L"\\..\\..\\" + relative;
}

// The program the variable names (a Windows path), else the build tree's.
inline std::wstring ProgramUnderTest(const char* variable, const std::wstring& buildTreePath) {
    if (const char* program = std::getenv(variable))
        return std::wstring(program, program + std::strlen(program));
    return BuildTreeProgram(buildTreePath);
}

// Starts program with commandLine in workDir; an empty PROCESS_INFORMATION when it cannot.
inline PROCESS_INFORMATION StartProgram(const std::wstring& program, std::wstring commandLine,
                                        const std::wstring& workDir) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                          workDir.c_str(), &startup, &process))
        return {};
    return process;
}

// Ends a program StartProgram started: one that did not go when it was asked to close is
// terminated; its handles are closed either way.
inline void EndProgram(PROCESS_INFORMATION* process, bool closed) {
    if (process->hProcess == nullptr)
        return;
    if (!closed)
        ::TerminateProcess(process->hProcess, 1);
    ::CloseHandle(process->hThread);
    ::CloseHandle(process->hProcess);
    *process = {};
}
