#include "device/lock_objects_win32.h"

#include <sddl.h>

#include <vector>

#include "device/lock_name.h"

namespace {

// Authenticated users: wait and release only. Protected: nothing inherited.
constexpr wchar_t kSharedMutexSecurity[] = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100001;;;AU)";
constexpr DWORD kSharedMutexRights = SYNCHRONIZE | MUTEX_MODIFY_STATE;

std::wstring CaseFolded(const std::wstring& text) {
    std::vector<wchar_t> folded(text.begin(), text.end());
    if (!folded.empty())
        ::CharUpperBuffW(folded.data(), static_cast<DWORD>(folded.size()));
    return std::wstring(folded.begin(), folded.end());
}

struct MutexPair {
    HANDLE exchange = nullptr;
    HANDLE run = nullptr;
    DWORD error = 0;
};

MutexPair OpenPair(const std::wstring& prefix, const std::wstring& baseName,
                   const MutexOpener& open) {
    MutexPair pair;
    pair.exchange = open(prefix + baseName + L"-exchange", &pair.error);
    if (pair.exchange == nullptr)
        return pair;
    pair.run = open(prefix + baseName + L"-run", &pair.error);
    if (pair.run == nullptr) {
        ::CloseHandle(pair.exchange);
        pair.exchange = nullptr;
    }
    return pair;
}

std::string ErrorText(DWORD error) {
    if (error == ERROR_ACCESS_DENIED)
        return "access denied";
    return "error " + std::to_string(error);
}

}  // namespace

std::wstring LockObjectBaseName(const std::wstring& anchor) {
    return LockObjectName(CaseFolded(anchor));
}

LockObjects OpenLockObjects(const std::wstring& baseName, const MutexOpener& open) {
    LockObjects objects;
    const MutexPair global = OpenPair(L"Global\\", baseName, open);
    if (global.exchange != nullptr) {
        objects.exchange = global.exchange;
        objects.run = global.run;
        objects.global = true;
        return objects;
    }
    const MutexPair local = OpenPair(L"Local\\", baseName, open);
    if (local.exchange == nullptr) {
        objects.why = "cannot create the device's lock (" + ErrorText(local.error) + ")";
        return objects;
    }
    objects.exchange = local.exchange;
    objects.run = local.run;
    objects.note =
        "the device's lock is this session's only (Local\\): its global objects "
        "cannot be had (" +
        ErrorText(global.error) +
        "), so programs in other sessions or of other users are not kept out";
    return objects;
}

HANDLE OpenSharedMutex(const std::wstring& fullName, DWORD* error) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            kSharedMutexSecurity, SDDL_REVISION_1, &descriptor, nullptr)) {
        *error = ::GetLastError();
        return nullptr;
    }
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE;
    // An object that is already there is opened with these rights, whoever made it.
    HANDLE mutex = ::CreateMutexExW(&attributes, fullName.c_str(), 0, kSharedMutexRights);
    *error = mutex == nullptr ? ::GetLastError() : 0;
    ::LocalFree(descriptor);
    return mutex;
}
