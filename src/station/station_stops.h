#pragma once
// What makes a station start no more runs, the first that holds: the face's stop (Ctrl+C,
// a signal, the window's Stop), a record that could not be written, failures in a row,
// --count; and the words for it in the stop record and on the board.

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "station/records_log.h"
#include "station/station_counts.h"
#include "station/station_records.h"
#include "station/station_setup.h"

// How a face asks the station to stop: requested set; reason tells which stop it was.
struct StationStop {
    const std::atomic<bool>* requested = nullptr;
    std::function<StopReason()> reason = [] { return StopReason::kInterrupted; };
};

class StationStops {
  public:
    StationStops(const StationStop& stop, const StationSetup& setup, const StationCounts& counts,
                 const StationRecords& records);

    // The flag the runs look at after each chunk.
    const std::atomic<bool>& Interrupt() const { return interrupt_; }
    bool Interrupted() const { return interrupt_.load(); }

    std::optional<StopReason> Cause() const;
    // Whether a run may start now, with running runs under way.
    bool MayStart(int running) const { return !Cause() && !counts_.CountReached(running); }
    // The stop record's words; faceWords: the face's for a stop it asked for.
    std::string Message(StopReason reason,
                        const std::function<std::string(StopReason)>& faceWords) const;
    // Why devices attached but not run (at the end, or past --count) were not run.
    std::string NotRunReason(int running) const;

  private:
    const StationStop& stop_;
    const StationSetup& setup_;
    const StationCounts& counts_;
    const StationRecords& records_;
    const std::atomic<bool> neverStopped_{false};
    const std::atomic<bool>& interrupt_;
};
