#pragma once
// An exclusive lock that other programs see, held on a small file made for it (created when
// missing, never removed or replaced, so every program locks the same file). The system frees
// it when its holder ends, however it ends.

#include <cstdint>
#include <string>

enum class FileLockOutcome {
    kHeld,
    kHeldElsewhere,  // another program (or another holder in this one) has it
    kFailed,         // *error tells why
};

class FileLock {
  public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Never waits.
    FileLockOutcome TryHold(const std::wstring& path, std::string* error);
    bool Held() const { return handle_ != -1; }
    void Release();

  private:
    std::intptr_t handle_ = -1;
};
