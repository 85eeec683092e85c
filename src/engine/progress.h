#pragma once
// How a run reports to the window: (state, position) posts, never synchronous sends.

#include <cstdint>

// wparam of the progress message. No other value is ever posted.
enum ProgressState : std::int32_t {
    kProgressIdle = 0,
    kProgressDownloading = 1,
    kProgressDownloadingFailed = 2,
    kProgressVerifying = 4,
    kProgressVerifyingFailed = 5,
    kProgressSucceeded = 6,
    kProgressComparedOk = 8,
};

// The window side of the engine. In the program it posts UWM_PROGRESS (WM_USER + 100) to
// the main dialog; tests record the posts.
class ProgressPoster {
  public:
    virtual ~ProgressPoster() = default;
    // position: bytes reached for states 1 and 4, 0 otherwise. Must not block.
    virtual void PostProgress(ProgressState state, std::int32_t position) = 0;
};
