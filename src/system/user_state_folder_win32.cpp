#include "system/user_state_folder.h"

#include <windows.h>

#include <cwchar>

std::wstring UserStateFolder() {
    // The user's local application data, whole (a drive and a backslash) or not at all.
    wchar_t buffer[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH);
    if (length < 3 || length >= MAX_PATH || buffer[1] != L':' || buffer[2] != L'\\')
        return std::wstring();
    const std::wstring folder = std::wstring(buffer, length) + L"\\Tarvo";
    if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return std::wstring();
    return folder;
}
