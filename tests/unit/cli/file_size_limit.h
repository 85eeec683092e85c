#pragma once
// A full disk for the tests: while a FileSizeLimit lives, no file of this process grows past
// the limit (RLIMIT_FSIZE); a write that would cross it is cut short there, as on a disk that
// fills, and the next fails with EFBIG (SIGXFSZ is ignored meanwhile).

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdint>

class FileSizeLimit {
  public:
    explicit FileSizeLimit(std::uint64_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { Lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // Space comes back.
    void Lift() {
        if (lifted_.exchange(true))
            return;
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previousHandler_);
    }

  private:
    rlimit saved_ = {};
    void (*previousHandler_)(int) = SIG_DFL;
    std::atomic<bool> lifted_{false};
};
#endif
