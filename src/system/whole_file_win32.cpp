#include <windows.h>

#include <random>

#include "system/system_error_text.h"
#include "system/whole_file.h"

namespace {

// A new file next to path that no one else has opened.
HANDLE CreateTemporary(const std::wstring& path, std::wstring* temporary) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temporary = path + L".tarvo-" + std::to_wstring(random()) + L".tmp";
        HANDLE file = ::CreateFileW(temporary->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS)
            return file;
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

SaveOutcome SaveWholeFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes,
                          bool replace, std::string* error) {
    std::wstring temporary;
    HANDLE file = CreateTemporary(path, &temporary);
    if (file == INVALID_HANDLE_VALUE) {
        *error = SystemErrorText(::GetLastError());
        return SaveOutcome::kFailed;
    }
    DWORD written = 0;
    const bool ok =
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size() && ::FlushFileBuffers(file);
    const DWORD writeError = ::GetLastError();
    ::CloseHandle(file);
    if (!ok) {
        *error = SystemErrorText(writeError);
        ::DeleteFileW(temporary.c_str());
        return SaveOutcome::kFailed;
    }
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (::MoveFileExW(temporary.c_str(), path.c_str(), flags))
        return SaveOutcome::kSaved;
    const DWORD moveError = ::GetLastError();
    ::DeleteFileW(temporary.c_str());
    if (moveError == ERROR_ALREADY_EXISTS || moveError == ERROR_FILE_EXISTS)
        return SaveOutcome::kExists;
    *error = SystemErrorText(moveError);
    return SaveOutcome::kFailed;
}
