/*
 * Reads a growing file through a Windows handle that shares reading, writing and deletion with
 * other programs. Open refuses what is not a disk file and takes volume serial and file index from
 * the handle itself, so the identity belongs to the file being read, whatever its name leads to
 * later. IdentifyFile opens the name anew for a moment to get the identity to compare with. ReadAt
 * passes its own offset with each read and so does not depend on a file position.
 */
#include <windows.h>

#include <algorithm>

#include "system/followed_file.h"
#include "system/system_error_text.h"

namespace {

// Without FILE_SHARE_WRITE the open would fail while a writer has the file open, and without
// FILE_SHARE_DELETE the writer could not rename or delete it while this handle lives. Failure is
// INVALID_HANDLE_VALUE, not null.
HANDLE OpenShared(const std::wstring& path, DWORD access) {
    return ::CreateFileW(path.c_str(), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool IdentityOf(HANDLE file, FileIdentity* identity) {
    BY_HANDLE_FILE_INFORMATION facts{};
    if (!::GetFileInformationByHandle(file, &facts))
        return false;
    identity->volume = facts.dwVolumeSerialNumber;
    // The halves make one 64-bit number: high 1 and low 2 give 0x100000002.
    identity->index =
        (static_cast<std::uint64_t>(facts.nFileIndexHigh) << 32) | facts.nFileIndexLow;
    return true;
}

}  // namespace

bool IdentifyFile(const std::wstring& path, FileIdentity* identity) {
    // Attribute access is enough for the identity query; the content is not read here.
    const HANDLE file = OpenShared(path, FILE_READ_ATTRIBUTES);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool known = IdentityOf(file, identity);
    ::CloseHandle(file);
    return known;
}

FollowedFile::~FollowedFile() {
    Close();
}

void FollowedFile::Close() {
    // INVALID_HANDLE_VALUE is also -1, so the closed mark can never be mistaken for a handle from
    // a successful open.
    if (handle_ != -1)
        ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

bool FollowedFile::Open(const std::wstring& path, std::string* error) {
    Close();
    const HANDLE file = OpenShared(path, GENERIC_READ);
    if (file == INVALID_HANDLE_VALUE) {
        *error = SystemErrorText(::GetLastError());
        return false;
    }
    // On this way out handle_ is still -1 from the Close above, so IsOpen answers false.
    if (::GetFileType(file) != FILE_TYPE_DISK || !IdentityOf(file, &identity_)) {
        *error = "not a regular file";
        ::CloseHandle(file);
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return true;
}

bool FollowedFile::Size(std::uint64_t* size, std::string* error) const {
    LARGE_INTEGER value{};
    if (!::GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &value)) {
        *error = SystemErrorText(::GetLastError());
        return false;
    }
    *size = static_cast<std::uint64_t>(value.QuadPart);
    return true;
}

bool FollowedFile::ReadAt(std::uint64_t offset, std::size_t count, std::string* bytes,
                          std::string* error) const {
    const std::size_t start = bytes->size();
    bytes->resize(start + count);
    std::size_t got = 0;
    while (got < count) {
        // The handle was opened without FILE_FLAG_OVERLAPPED, so ReadFile still returns only when
        // it is done; the structure just carries the 64-bit position in two halves.
        OVERLAPPED at{};
        const std::uint64_t position = offset + got;
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD done = 0;
        // At most 1 MiB a round, which keeps a large count within a DWORD; 3 MiB takes at least
        // three rounds.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count - got, 1 << 20));
        if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), &(*bytes)[start + got], want, &done,
                        &at)) {
            const DWORD code = ::GetLastError();
            // A read with an explicit offset at or past the end fails with this code instead of
            // giving zero bytes; it means the end, not an error.
            if (code == ERROR_HANDLE_EOF)
                break;
            *error = SystemErrorText(code);
            bytes->resize(start);
            return false;
        }
        if (done == 0)
            break;
        got += done;
    }
    bytes->resize(start + got);
    return true;
}
