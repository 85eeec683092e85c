// Where the device lock's named objects live: Global\ so that every session meets there, with
// a security descriptor that lets every authenticated user wait on them but no one change
// them; Local\ only when Global\ cannot be had, with a note that says so.

#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <thread>
#include <vector>

#include "device/device_lock.h"
#include "device/lock_objects_win32.h"

namespace {

std::wstring UniquePath(const std::wstring& what) {
    return L"\\\\?\\hid#vid_0a12&pid_0001#" + what + L"-" +
           std::to_wstring(::GetCurrentProcessId());
}

bool ObjectExists(const std::wstring& fullName) {
    const HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, fullName.c_str());
    if (mutex == nullptr)
        return false;
    ::CloseHandle(mutex);
    return true;
}

TEST(LockObjectsWin32Test, ADeviceLockLivesInTheGlobalNamespace) {
    const std::wstring path = UniquePath(L"global");
    const std::wstring base = LockObjectBaseName(path);
    DeviceLock lock(path);
    std::string why;
    ASSERT_EQ(lock.TryHoldRun(&why), RunHoldOutcome::kHeld) << why;
    EXPECT_TRUE(ObjectExists(L"Global\\" + base + L"-run"));
    EXPECT_TRUE(ObjectExists(L"Global\\" + base + L"-exchange"));
    EXPECT_FALSE(ObjectExists(L"Local\\" + base + L"-run"));
    EXPECT_EQ(lock.Note(), "");
    // Held: another program's wait on the global object finds it taken.
    std::thread([&] {
        const HANDLE run = ::OpenMutexW(SYNCHRONIZE, FALSE, (L"Global\\" + base + L"-run").c_str());
        ASSERT_NE(run, nullptr);
        EXPECT_EQ(::WaitForSingleObject(run, 0), static_cast<DWORD>(WAIT_TIMEOUT));
        ::CloseHandle(run);
    }).join();
    lock.ReleaseRun();
}

// Authenticated users may wait and release, nothing more; nobody else is let in; never a
// NULL DACL (which lets anyone take the object over).
TEST(LockObjectsWin32Test, EveryAuthenticatedUserMayWaitButNotChangeTheObject) {
    DWORD error = 0;
    const std::wstring name = L"Global\\" + LockObjectBaseName(UniquePath(L"security")) + L"-run";
    const HANDLE mutex = OpenSharedMutex(name, &error);
    ASSERT_NE(mutex, nullptr) << error;
    // Our handle may only wait and release; the owner may still read the descriptor.
    const HANDLE reader = ::OpenMutexW(READ_CONTROL, FALSE, name.c_str());
    ASSERT_NE(reader, nullptr) << ::GetLastError();
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(::GetSecurityInfo(reader, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(dacl, nullptr) << "a NULL DACL lets anyone change or take over the object";

    PSID authenticatedUsers = nullptr;
    PSID everyone = nullptr;
    ASSERT_TRUE(::ConvertStringSidToSidW(L"AU", &authenticatedUsers));
    ASSERT_TRUE(::ConvertStringSidToSidW(L"WD", &everyone));
    ACCESS_MASK usersMay = 0;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        ASSERT_TRUE(::GetAce(dacl, i, reinterpret_cast<void**>(&header)));
        ASSERT_EQ(header->AceType, ACCESS_ALLOWED_ACE_TYPE);
        auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        const PSID sid = &ace->SidStart;
        EXPECT_FALSE(::EqualSid(sid, everyone));
        if (::EqualSid(sid, authenticatedUsers))
            usersMay |= ace->Mask;
    }
    EXPECT_EQ(usersMay, static_cast<ACCESS_MASK>(SYNCHRONIZE | MUTEX_MODIFY_STATE));
    ::LocalFree(authenticatedUsers);
    ::LocalFree(everyone);
    ::LocalFree(descriptor);
    ::CloseHandle(reader);
    ::CloseHandle(mutex);
}

// The namespace each case ends in, with the system's answers given per namespace.
TEST(LockObjectsWin32Test, FallsBackToTheSessionOnlyWhereGlobalCannotBeMade) {
    struct Case {
        const char* what;
        DWORD globalError;  // 0: Global\ objects can be had
        DWORD localError;
        bool expectObjects;
        bool expectGlobal;
        const char* noteHas;  // "" for no note
        const char* whyHas;   // "" for no reason
    };
    const Case cases[] = {
        {"global works", 0, 0, true, true, "", ""},
        {"no right to create global objects", ERROR_ACCESS_DENIED, 0, true, false,
         "this session's only (Local\\): its global objects cannot be had (access denied", ""},
        {"global fails otherwise", ERROR_INVALID_HANDLE, 0, true, false, "(error 6", ""},
        {"neither", ERROR_ACCESS_DENIED, ERROR_NOT_ENOUGH_MEMORY, false, false, "",
         "cannot create the device's lock (error 8)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::wstring> asked;
        const auto open = [&](const std::wstring& fullName, DWORD* error) -> HANDLE {
            asked.push_back(fullName);
            const bool global = fullName.rfind(L"Global\\", 0) == 0;
            *error = global ? c.globalError : c.localError;
            return *error == 0 ? ::CreateMutexW(nullptr, FALSE, nullptr) : nullptr;
        };
        const LockObjects objects = OpenLockObjects(L"Tarvo-test", open);
        EXPECT_EQ(objects.exchange != nullptr, c.expectObjects);
        EXPECT_EQ(objects.run != nullptr, c.expectObjects);
        EXPECT_EQ(objects.global, c.expectGlobal);
        if (*c.noteHas == '\0')
            EXPECT_EQ(objects.note, "");
        else
            EXPECT_NE(objects.note.find(c.noteHas), std::string::npos) << objects.note;
        if (*c.whyHas == '\0')
            EXPECT_EQ(objects.why, "");
        else
            EXPECT_NE(objects.why.find(c.whyHas), std::string::npos) << objects.why;
        const std::wstring prefix = c.expectGlobal ? L"Global\\" : L"Local\\";
        if (c.expectObjects) {
            ASSERT_GE(asked.size(), 2u);
            EXPECT_EQ(asked[asked.size() - 2], prefix + L"Tarvo-test-exchange");
            EXPECT_EQ(asked.back(), prefix + L"Tarvo-test-run");
        }
        for (HANDLE handle : {objects.exchange, objects.run}) {
            if (handle != nullptr)
                ::CloseHandle(handle);
        }
    }
}

}  // namespace
