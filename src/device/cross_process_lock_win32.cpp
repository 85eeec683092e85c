// Windows: two named mutexes per device, one for the exchange and one for the run hold, in
// "Global\" so that programs of every session and user meet (see lock_objects_win32.h), named
// from the anchor case-folded and hashed (an interface path may be long and hold any
// characters; the name may not). A mutex whose owner died is handed to the next waiter as
// abandoned: that program's exchange or run is over, so an abandoned mutex counts as taken.

#include "device/cross_process_lock.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "device/lock_objects_win32.h"

namespace {

bool IsTaken(DWORD wait) {
    return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
}

}  // namespace

struct CrossProcessLock::Platform {
    std::wstring anchor;
    std::mutex openMutex;
    bool opened = false;
    HANDLE exchange = nullptr;
    HANDLE run = nullptr;
    std::string error;
    std::string note;

    ~Platform() {
        if (exchange != nullptr)
            ::CloseHandle(exchange);
        if (run != nullptr)
            ::CloseHandle(run);
    }

    // Opens both on first use; false when the device cannot be locked.
    bool Open() {
        std::lock_guard<std::mutex> guard(openMutex);
        if (!opened) {
            opened = true;
            const LockObjects objects =
                OpenLockObjects(LockObjectBaseName(anchor), OpenSharedMutex);
            exchange = objects.exchange;
            run = objects.run;
            error = objects.why;
            note = objects.note;
        }
        return exchange != nullptr && run != nullptr;
    }
};

CrossProcessLock::CrossProcessLock(std::wstring anchor, std::string /*fallbackFolder*/)
    : platform_(new Platform) {
    platform_->anchor = std::move(anchor);
    if (platform_->anchor.empty())
        platform_->opened = true;
}

CrossProcessLock::~CrossProcessLock() = default;

bool CrossProcessLock::LockExchange(std::chrono::steady_clock::time_point deadline) {
    if (!platform_->Open())
        return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const DWORD wait = static_cast<DWORD>(std::max<long long>(0, left.count()));
    return IsTaken(::WaitForSingleObject(platform_->exchange, wait));
}

void CrossProcessLock::UnlockExchange() {
    if (platform_->exchange != nullptr)
        ::ReleaseMutex(platform_->exchange);
}

RunHoldOutcome CrossProcessLock::TryHoldRun(std::string* why) {
    if (platform_->anchor.empty())
        return RunHoldOutcome::kHeld;
    if (!platform_->Open()) {
        *why = platform_->error;
        return RunHoldOutcome::kFailed;
    }
    const DWORD wait = ::WaitForSingleObject(platform_->run, 0);
    if (IsTaken(wait))
        return RunHoldOutcome::kHeld;
    if (wait == WAIT_TIMEOUT)
        return RunHoldOutcome::kInUse;
    *why = "cannot lock the device (error " + std::to_string(::GetLastError()) + ")";
    return RunHoldOutcome::kFailed;
}

void CrossProcessLock::ReleaseRun() {
    if (platform_->run != nullptr)
        ::ReleaseMutex(platform_->run);
}

std::string CrossProcessLock::Note() const {
    std::lock_guard<std::mutex> guard(platform_->openMutex);
    return platform_->note;
}

std::string CrossProcessLock::DefaultFallbackFolder() {
    return std::string();
}
