/*
 * Narrows the process's DLL search and loads single system DLLs, each with a newer way and one for
 * systems without it. The first function changes a setting of the whole process and reports
 * nothing; the second returns a handle or an error text.
 */
#include "system/system_library_win32.h"

namespace {

// From kernel32 at run time: Windows 7 has it only with update KB2533623.
using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);

std::wstring SystemFolder() {
    wchar_t folder[MAX_PATH] = {};
    // For a buffer that is too small the call returns the size it needs, so MAX_PATH or more means
    // that no path was written.
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(folder, length);
}

std::wstring ErrorText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length > 0 ? std::wstring(text, length) : std::wstring();
    ::LocalFree(text);
    // The system's text ends in a period and a line break; without them the number follows
    // directly, as in "Access is denied (error 5)".
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.')) {
        message.pop_back();
    }
    return message + L" (error " + std::to_wstring(code) + L")";
}

}  // namespace

void LoadDllsFromSystem32Only() {
    SetDefaultDllDirectoriesFunction setDefaultDllDirectories = nullptr;
    if (BindExport(::GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories",
                   &setDefaultDllDirectories) &&
        setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        return;
    }
    // Without it, at least the current directory leaves the search; LoadSystem32Library
    // names the full path in System32.
    ::SetDllDirectoryW(L"");
}

HMODULE LoadSystem32Library(const wchar_t* name, std::wstring* error) {
    HMODULE library = ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Read at once, before another call can replace the thread's last error.
    DWORD code = library == nullptr ? ::GetLastError() : ERROR_SUCCESS;
    if (library == nullptr && code == ERROR_INVALID_PARAMETER) {
        // A Windows 7 without the search flags: the full path in System32.
        const std::wstring folder = SystemFolder();
        // Without a folder, code keeps the first attempt's error for the message.
        if (!folder.empty()) {
            // With a full path, this flag has the DLL's own dependencies looked for in its folder,
            // System32, instead of the program's.
            library = ::LoadLibraryExW((folder + L"\\" + name).c_str(), nullptr,
                                       LOAD_WITH_ALTERED_SEARCH_PATH);
            code = library == nullptr ? ::GetLastError() : ERROR_SUCCESS;
        }
    }
    if (library == nullptr && error != nullptr) {
        *error = std::wstring(L"cannot load ") + name + L" from the Windows system folder: " +
                 ErrorText(code);
    }
    return library;
}
