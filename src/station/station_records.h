#pragma once
// The station's record writing: its start and stop records and one record per finished run,
// appended to its log. A record that cannot be written is counted, handed to whoever keeps
// the lost ones (the engineer keeps the line), and stops new runs.

#include <functional>
#include <string>

#include "station/device_inventory.h"
#include "station/records_log.h"
#include "station/station_runs.h"
#include "station/station_setup.h"

class StationRecords {
  public:
    // error, whether it is the session's first lost record, the line as it is.
    using LostRecord =
        std::function<void(const std::string& error, bool first, const std::string& line)>;

    StationRecords(RecordsLog* log, LostRecord lost) : log_(log), lost_(std::move(lost)) {}

    // Whether records are kept at all (no log: every write is a success that writes nothing).
    bool Kept() const { return log_ != nullptr; }
    // Appends the line; false when it could not be written.
    bool Write(const std::string& line);

    bool AnyLost() const { return !error_.empty(); }
    // The last write's error: the stop record's words for a stop it caused.
    const std::string& Error() const { return error_; }
    int Unwritten() const { return unwritten_; }

  private:
    RecordsLog* const log_;
    const LostRecord lost_;
    std::string error_;
    int unwritten_ = 0;
};

// How a run ended as its record names it; gone: the system said its unit went.
RecordResult OutcomeOf(const JobResult& result, bool gone);

// The record of a finished run of the device at port.
StationRecord RecordOf(const StationRun& run, const ListedDevice& device, const std::string& port,
                       RecordResult outcome, const StationSetup& setup);
