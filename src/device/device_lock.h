#pragma once
// One lock per device for every Tarvo program: the in-process part keeps the threads of one
// program apart, the cross-process part keeps programs apart. Exchanges take both for one
// request and its answer; a run (burn, verify, dump) also holds the device from start to end,
// so a second run of any program does not start while probes and readouts still get through
// between whole exchanges.

#include <chrono>
#include <mutex>
#include <string>

#include "device/cross_process_lock.h"

class DeviceLock {
  public:
    // See CrossProcessLock for anchor and fallbackFolder.
    explicit DeviceLock(std::wstring anchor = std::wstring(),
                        std::string fallbackFolder = CrossProcessLock::DefaultFallbackFolder());
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    // Waits at most `wait` in all for both parts. Every true is followed by UnlockExchange.
    bool LockExchange(std::chrono::milliseconds wait);
    void UnlockExchange();

    // Never waits. kInUse also when this program already runs on the device.
    RunHoldOutcome TryHoldRun(std::string* why);
    // REQUIRES: on the thread whose TryHoldRun answered kHeld.
    void ReleaseRun();

    // See CrossProcessLock::Note.
    std::string Note() const { return shared_.Note(); }

    // For tests: the timed wait of the in-process part.
    std::timed_mutex& InProcessMutex() { return exchange_; }

  private:
    std::timed_mutex exchange_;
    std::mutex runMutex_;
    bool runHeld_ = false;
    CrossProcessLock shared_;
};

// Holds one exchange; IsLocked() tells whether the wait succeeded.
class ExchangeLock {
  public:
    ExchangeLock(DeviceLock& lock, std::chrono::milliseconds wait)
        : lock_(lock), locked_(lock.LockExchange(wait)) {}
    ~ExchangeLock() {
        if (locked_)
            lock_.UnlockExchange();
    }
    ExchangeLock(const ExchangeLock&) = delete;
    ExchangeLock& operator=(const ExchangeLock&) = delete;
    bool IsLocked() const { return locked_; }

  private:
    DeviceLock& lock_;
    bool locked_;
};

// Holds the device for one run, on the thread that creates it. A null lock is never held.
class DeviceRunHold {
  public:
    explicit DeviceRunHold(DeviceLock* lock);
    ~DeviceRunHold();
    DeviceRunHold(const DeviceRunHold&) = delete;
    DeviceRunHold& operator=(const DeviceRunHold&) = delete;

    RunHoldOutcome Outcome() const { return outcome_; }
    bool IsHeld() const { return outcome_ == RunHoldOutcome::kHeld; }
    // Why the device cannot be locked (kFailed).
    const std::string& Why() const { return why_; }

  private:
    DeviceLock* lock_;
    RunHoldOutcome outcome_ = RunHoldOutcome::kFailed;
    std::string why_ = "no device";
};

// The words for a run that did not start.
constexpr char kDeviceInUseText[] = "in use by another program";
