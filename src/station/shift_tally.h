#pragma once
// How a station's session counts its units, the same for the board's tally and the shift's
// report: a run that ended by itself (OK or failed) tells how its unit fared; one stopped,
// not run or unplugged tells nothing of it and is counted apart as interrupted.

#include <set>
#include <string>

#include "station/board_model.h"
#include "station/records_log.h"

inline bool EndedByItself(RecordResult outcome) {
    return outcome == RecordResult::kOk || outcome == RecordResult::kFailed;
}

// First-pass yield: of the units with a run of the session that ended by itself, those whose
// first such run succeeded (stopped and unplugged runs are no attempt). A unit is a serial number,
// or the plug of a device without one.
class FirstPassTally {
  public:
    void Count(const std::string& unit, RecordResult outcome);
    int Units() const { return units_; }
    int Ok() const { return ok_; }

  private:
    std::set<std::string> seen_;
    int units_ = 0;
    int ok_ = 0;
};

// The units of the board whose run was interrupted: stopped, or not run before the end.
int InterruptedUnits(const StationBoard& board);
