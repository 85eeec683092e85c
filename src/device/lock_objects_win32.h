#pragma once
// Where a device's two named mutexes live. In "Global\" every session sees them: a station
// run as a service or a scheduled task, a second user, a remote session and the window of the
// user at the console all meet there. Unlike shared memory, a mutex there takes no privilege
// to create; where the global ones still cannot be had (a program kept out of the global
// namespace, or objects of that name that another program made and keeps from others) the
// program falls back to its own session's "Local\" and says so in the note.

#include <windows.h>

#include <functional>
#include <string>

// The base of the objects' names for a device's anchor (an interface path, any case).
std::wstring LockObjectBaseName(const std::wstring& anchor);

// Opens (or creates) a mutex by its full name; null with the system's error code.
using MutexOpener = std::function<HANDLE(const std::wstring& fullName, DWORD* error)>;

struct LockObjects {
    HANDLE exchange = nullptr;  // both or neither
    HANDLE run = nullptr;
    bool global = false;
    std::string note;  // set when the objects are this session's only
    std::string why;   // set when there are none
};

// The exchange and run mutexes of baseName, in Global\ if they can be had there, else in
// Local\. The caller closes the handles.
LockObjects OpenLockObjects(const std::wstring& baseName, const MutexOpener& open);

// The system's opener: creates the mutex, letting authenticated users of every session wait
// on it and release it (SYNCHRONIZE, MUTEX_MODIFY_STATE) but not change its security or
// owner; SYSTEM and administrators have full access. Opens it with just those rights when it
// is there.
HANDLE OpenSharedMutex(const std::wstring& fullName, DWORD* error);
