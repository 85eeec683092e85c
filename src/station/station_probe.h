#pragma once
// The first exchange with a newly attached device, on a thread of its own: a device that
// does not answer (on Linux a control transfer fails only after the kernel's 5 s time-out)
// then holds up neither the station's loop nor any other device. The probe is tried again
// until the device answers, is gone, or has had its time: a board may need a moment after it
// is plugged in.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "device/device_lock.h"
#include "device/hid_backend.h"
#include "device/report_channel.h"

enum class ProbeOutcome {
    kAnswered,
    kSilent,  // still there, but no answer within its time
    kGone     // cannot be opened any more (unplugged)
};

struct ProbeRequest {
    std::wstring path;
    ReportMode mode = kModeNone;
    std::shared_ptr<DeviceLock> lock;  // the device's, taken around each exchange
    // No new attempt starts after this; one under way ends when the device answers or fails.
    std::chrono::steady_clock::time_point lastTry;
};

class StationProbe {
  public:
    StationProbe(HidBackend& backend, ProbeRequest request);
    // Asks the probe to stop trying and waits for the attempt under way.
    ~StationProbe();
    StationProbe(const StationProbe&) = delete;
    StationProbe& operator=(const StationProbe&) = delete;

    bool Finished() const { return finished_.load(); }
    // Once Finished: what came of it, and when the first attempt started and the last ended.
    ProbeOutcome Outcome() const { return outcome_; }
    std::chrono::system_clock::time_point Started() const { return started_; }
    std::chrono::system_clock::time_point Ended() const { return ended_; }

  private:
    void Work();
    ProbeOutcome TryOnce();
    // Whether the interface is still listed after an open of it failed.
    bool Listed() const;

    HidBackend& backend_;
    const ProbeRequest request_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    // Written by the probe's thread before finished_ is set.
    ProbeOutcome outcome_ = ProbeOutcome::kSilent;
    std::chrono::system_clock::time_point started_;
    std::chrono::system_clock::time_point ended_;
    std::thread thread_;
};
