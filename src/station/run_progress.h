#pragma once
// How a run reports its progress: after every chunk, the phase and the bytes done. Every
// call is thread-safe: each device's run reports from its own thread. The faces show it
// their own way (a bar or lines on a terminal, a tile's bar in the station window).

#include <functional>
#include <mutex>

// What a run is doing.
enum class RunPhase {
    kCompare,   // burn --skip-if-same: reading to compare before writing
    kWrite,     // burn: writing the image
    kReadBack,  // burn: reading back what was written
    kVerify,    // the verify pass
    kRead,      // dump: reading the memory
};

const char* PhaseName(RunPhase phase);

class ProgressDisplay {
  public:
    virtual ~ProgressDisplay() = default;
    // After every chunk: position bytes of total done in this phase.
    virtual void Update(int slot, RunPhase phase, int position, int total) = 0;
    // The device's run has ended; a bar of several devices shows OK or FAILED in its place.
    virtual void Done(int slot, bool ok) {
        (void)slot;
        (void)ok;
    }
    // A bar takes itself off the terminal line.
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        ClearLocked();
    }
    // Other output (a final line, a message) while runs report progress: written under the
    // display's lock, after a bar took itself off its line, so that no progress line mixes
    // into it, also when stdout and stderr go to one file. write should write whole lines.
    void WriteLines(const std::function<void()>& write) {
        std::lock_guard<std::mutex> lock(mutex_);
        ClearLocked();
        write();
    }

  protected:
    virtual void ClearLocked() {}

    std::mutex mutex_;  // one writer at a time, progress and other lines alike
};
