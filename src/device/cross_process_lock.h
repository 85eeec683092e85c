#pragma once
// The part of a device's lock that other programs see. Two locks live in it: the exchange
// lock, held from a request until its answer is in, and the run hold, held by a burn, a
// verify or a dump for the whole run. Both are the platform's (Linux: record locks on the
// hidraw node, or on a lock file keyed by the node's device number; Windows: named mutexes
// every session sees), so a program that dies frees the device at once.

#include <chrono>
#include <memory>
#include <string>

enum class RunHoldOutcome {
    kHeld,    // the run may start
    kInUse,   // another program (or another run of this one) holds the device
    kFailed,  // the device cannot be locked at all; why says why
};

class CrossProcessLock {
  public:
    // anchor names the device for every program: the interface path (Windows), the node or
    // any file or folder that stands for the device (Linux). Empty: no other program can
    // reach the device, and only the in-process part counts. fallbackFolder (Linux) holds
    // lock files for anchors that cannot be locked themselves. Nothing is opened yet.
    CrossProcessLock(std::wstring anchor, std::string fallbackFolder);
    ~CrossProcessLock();
    CrossProcessLock(const CrossProcessLock&) = delete;
    CrossProcessLock& operator=(const CrossProcessLock&) = delete;

    // REQUIRES: the calling thread holds the device's in-process exchange lock.
    // Waits until deadline. True without waiting when the device cannot be locked (the
    // program then keeps its exchanges together only against its own threads).
    bool LockExchange(std::chrono::steady_clock::time_point deadline);
    void UnlockExchange();

    // REQUIRES: no run of this program holds the device. Never waits. A hold is released
    // by the thread that took it.
    RunHoldOutcome TryHoldRun(std::string* why);
    void ReleaseRun();

    // What a user should know about how far the lock reaches, once it is opened (Windows: it
    // fell back to the session's own objects); empty when nothing.
    std::string Note() const;

    // Where lock files go when an anchor cannot be locked itself.
    static std::string DefaultFallbackFolder();

  private:
    struct Platform;
    std::unique_ptr<Platform> platform_;
};
