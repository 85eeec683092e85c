/*
 * Saves a file by writing the bytes to a randomly named neighbour, flushing and closing it, and
 * only then renaming it over the target, so a failure before the move leaves the target as it was.
 * Once the neighbour exists, each failing path deletes it. The writability check is separate: it
 * probes an existing file and changes nothing.
 */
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
        // CREATE_NEW makes the system itself refuse a name already taken, and share mode 0 keeps
        // other openers out until the handle is closed.
        HANDLE file = ::CreateFileW(temporary->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        // Only a name collision is worth another random number; any other error, such as a missing
        // folder, ends the loop at once with the last error still set for the caller.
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
    // Read before CloseHandle and DeleteFileW, which may overwrite the last error.
    const DWORD writeError = ::GetLastError();
    ::CloseHandle(file);
    if (!ok) {
        *error = SystemErrorText(writeError);
        ::DeleteFileW(temporary.c_str());
        return SaveOutcome::kFailed;
    }
    // Without the replace flag the move itself fails on an existing target, so no separate check
    // is needed that another program could slip past.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (::MoveFileExW(temporary.c_str(), path.c_str(), flags))
        return SaveOutcome::kSaved;
    const DWORD moveError = ::GetLastError();
    ::DeleteFileW(temporary.c_str());
    // An existing target is an outcome of its own: *error stays untouched here.
    if (moveError == ERROR_ALREADY_EXISTS || moveError == ERROR_FILE_EXISTS)
        return SaveOutcome::kExists;
    *error = SystemErrorText(moveError);
    return SaveOutcome::kFailed;
}

std::string WhyNotWritable(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return std::string();
    // Tested before the open below, which would also be denied for a read-only file and give the
    // less exact reason.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return "the file is marked read-only";
    // Asking for write access changes nothing: the system checks the file's access rights
    // for this user, as a save would meet them.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file);
        return std::string();
    }
    // Other failures, such as another program holding the file open, say nothing about this user's
    // rights and count as no objection.
    if (::GetLastError() == ERROR_ACCESS_DENIED)
        return "its access rights do not let this user change it";
    return std::string();
}
