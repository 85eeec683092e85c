#include "device/report_channel.h"

#if defined(__SANITIZE_THREAD__)
#define TARVO_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARVO_TSAN 1
#endif
#endif

namespace {

// Waits at most `wait` for the lock.
bool TryLockFor(std::unique_lock<std::timed_mutex>& lock, std::chrono::milliseconds wait) {
#if defined(TARVO_TSAN)
    // ThreadSanitizer does not see pthread_mutex_clocklock, which libstdc++ uses for a
    // steady-clock wait; a system-clock deadline goes through pthread_mutex_timedlock, which
    // it sees.
    return lock.try_lock_until(std::chrono::system_clock::now() + wait);
#else
    return lock.try_lock_for(wait);
#endif
}

bool IsUsable(const ExchangeChannel& channel) {
    return channel.mutex != nullptr && channel.backend != nullptr;
}

// One attempt of a locked exchange: the lock is held from the request until the answer is in,
// and released on every way out.
bool AttemptLockedExchange(const ExchangeChannel& channel, std::chrono::milliseconds lockWait,
                           const HidReport& request, HidReport& answer) {
    std::unique_lock<std::timed_mutex> lock(*channel.mutex, std::defer_lock);
    if (!TryLockFor(lock, lockWait)) {
        return false;
    }
    if (!SendReport(*channel.backend, channel.mode, channel.handles, request)) {
        return false;
    }
    return ReceiveReport(*channel.backend, channel.mode, channel.handles, answer);
}

}  // namespace

bool SendReport(HidBackend& backend, ReportMode mode, const HidHandleSet& handles,
                const HidReport& request) {
    if (mode == kModeOutputInput) {
        return backend.SetOutputReport(handles.writeHandle, request.data(), request.size());
    }
    return backend.SetFeature(handles.featureHandle, request.data(), request.size());
}

bool ReceiveReport(HidBackend& backend, ReportMode mode, const HidHandleSet& handles,
                   HidReport& answer) {
    answer[0] = 0;
    if (mode == kModeOutputInput) {
        return backend.GetInputReport(handles.readHandle, answer.data(), answer.size());
    }
    return backend.GetFeature(handles.featureHandle, answer.data(), answer.size());
}

bool LockedExchangeOnce(const ExchangeChannel& channel, const HidReport& request,
                        HidReport& answer) {
    return IsUsable(channel) && AttemptLockedExchange(channel, kOnceLockWait, request, answer);
}

bool LockedExchangeRepeated(const ExchangeChannel& channel, const HidReport& request,
                            HidReport& answer) {
    if (!IsUsable(channel)) {
        return false;
    }
    for (int attempt = 0; attempt < kRepeatedAttempts; ++attempt) {
        if (AttemptLockedExchange(channel, kRepeatedLockWait, request, answer)) {
            return true;
        }
    }
    return false;
}

bool LockedSend(const ExchangeChannel& channel, const HidReport& request) {
    if (!IsUsable(channel)) {
        return false;
    }
    std::unique_lock<std::timed_mutex> lock(*channel.mutex, std::defer_lock);
    if (!TryLockFor(lock, kOnceLockWait)) {
        return false;
    }
    return SendReport(*channel.backend, channel.mode, channel.handles, request);
}

bool UnlockedSendRepeated(const ExchangeChannel& channel, const HidReport& request) {
    if (channel.backend == nullptr) {
        return false;
    }
    for (int attempt = 0; attempt < kRepeatedAttempts; ++attempt) {
        if (SendReport(*channel.backend, channel.mode, channel.handles, request)) {
            return true;
        }
    }
    return false;
}
