#include <windows.h>

#include "system/file_lock.h"
#include "system/system_error_text.h"

FileLock::~FileLock() {
    Release();
}

void FileLock::Release() {
    if (handle_ != -1)
        ::CloseHandle(reinterpret_cast<HANDLE>(handle_));  // the lock goes with the handle
    handle_ = -1;
}

FileLockOutcome FileLock::TryHold(const std::wstring& path, std::string* error) {
    Release();
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = SystemErrorText(::GetLastError());
        return FileLockOutcome::kFailed;
    }
    OVERLAPPED whole{};
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
        const DWORD code = ::GetLastError();
        ::CloseHandle(file);
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING)
            return FileLockOutcome::kHeldElsewhere;
        *error = SystemErrorText(code);
        return FileLockOutcome::kFailed;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return FileLockOutcome::kHeld;
}
