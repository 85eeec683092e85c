#pragma once
// The station's board model from its parts: the header from the setup and the counts, a
// running slot's words for its run's phase, and the ends of runs an unplug cut short, kept at
// their sockets until the next unit comes there.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "station/board_model.h"
#include "station/records_log.h"
#include "station/run_progress.h"
#include "station/station_counts.h"
#include "station/station_runs.h"
#include "station/station_setup.h"
#include "station/station_units.h"

// The board's words for what a run is doing.
SlotState StateOf(RunPhase phase);

// A running slot shows its run's phase and percentage.
void ShowProgress(StationSlot* slot, RunPhase phase, int percent);

// A finished run's slot: OK, stopped or failed with the run's message (an unplugged one
// says so); recorded false: its record could not be written.
void ShowEnd(StationSlot* slot, RecordResult outcome, const std::string& message, bool recorded);

// The socket a slot stands for: its port, or its path where the system tells no port.
std::string SocketOf(const StationSlot& slot);

// The board's header; its paths are made whole once, since the board is drawn every tick.
class StationHeader {
  public:
    explicit StationHeader(const StationSetup& setup);
    BoardHeader Of(const StationCounts& counts, int running, int unwrittenRecords) const;

  private:
    const StationSetup& setup_;
    const std::string imagePath_;
    const std::string recordsPath_;
};

// Runs an unplug cut short, by socket, until the next unit arrives there.
class KeptEnds {
  public:
    void Keep(const StationSlot& slot);
    // A unit arrived at this slot's socket: it takes the kept end's place.
    void Free(const StationSlot& at) { ends_.erase(SocketOf(at)); }
    // Adds the kept ends of sockets not taken to the board's slots.
    void AddTo(std::vector<StationSlot>* slots, const std::set<std::string>& taken) const;

  private:
    std::map<std::string, StationSlot> ends_;
};

// The board's slots: every unit shown, a running one with its run's phase, and the kept ends
// at sockets no unit has taken since. ended: the station's last board, where a unit that did
// not run says notRun instead of waiting.
std::vector<StationSlot> BoardSlots(std::map<int, StationUnit>& units, StationRuns& runs,
                                    const KeptEnds& kept, bool ended, const std::string& notRun);
