#pragma once
// The station's probes: one under way per unit that is being probed, and those of units that
// went while their probe waited on the device, kept until they end. A probe that does not end
// before the station does is left behind (LeftProbes), never waited for.

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "station/station_probe.h"

// Probes the station left behind when it ended: each waits in a call to a device that does
// not answer, which returns at the device's time-out. The last copy's destruction waits for
// them; the DeviceSource must outlive it (a program about to exit may keep both to the end).
struct LeftProbes {
    LeftProbes();
    ~LeftProbes();
    LeftProbes(const LeftProbes&) = delete;
    LeftProbes& operator=(const LeftProbes&) = delete;
    std::vector<std::unique_ptr<StationProbe>> probes;
};

class StationProbes {
  public:
    void Start(int unit, HidBackend& backend, ProbeRequest request);
    // The probes that have ended, taken out, by unit; whether any found its device silent.
    std::vector<std::pair<int, std::unique_ptr<StationProbe>>> TakeFinished(bool* anySilent);
    // The unit went: its probe, if one is under way, is left to end on its own.
    void Abandon(int unit);
    // Probes of units gone that have ended go.
    void Prune();
    // All that are still under way, for the station's end; null when none is.
    std::shared_ptr<LeftProbes> Leave();

  private:
    std::map<int, std::unique_ptr<StationProbe>> probing_;  // by unit
    std::vector<std::unique_ptr<StationProbe>> abandoned_;
};
