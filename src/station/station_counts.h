#pragma once
// How a station's finished runs add up: OK, failed, stopped, unplugged, the failures in a
// row and the first-pass yield; and when they say to start no more runs (--count reached,
// --stop-after-failures failures in a row).

#include <optional>
#include <string>

#include "station/records_log.h"
#include "station/shift_tally.h"

class StationCounts {
  public:
    StationCounts(std::optional<int> count, std::optional<int> stopAfterFailures)
        : count_(count), stopAfterFailures_(stopAfterFailures) {}

    // Counts a finished run of the unit (a serial number, or a plug: see FirstPassTally).
    // True when this failure is the one in a row that reaches --stop-after-failures.
    bool Count(RecordResult outcome, const std::string& message, const std::string& unit);

    // The failures in a row reached their limit (latched: an OK run after it changes nothing).
    bool TooManyFailures() const { return tooManyFailures_; }
    // --count devices finished.
    bool CountDone() const { return count_ && finished_ >= *count_; }
    // No run may start that could write a device record past --count.
    bool CountReached(int running) const { return count_ && finished_ + running >= *count_; }
    // "3 failures in a row (the last: ...)"
    std::string FailuresInARowText() const;

    int Ok() const { return ok_; }
    int Failed() const { return failed_; }  // unplugged runs included
    int Stopped() const { return stopped_; }
    const FirstPassTally& FirstPass() const { return firstPass_; }
    // "OK 3, failed 1, running 2" (", stopped 1").
    std::string Tally(int running) const;
    // The stop record's tally: failed without the unplugged ones, which it counts apart.
    SessionTally SessionCounts(int unrecorded) const;

  private:
    void CountInARow(RecordResult outcome, const std::string& message);

    const std::optional<int> count_;
    const std::optional<int> stopAfterFailures_;
    int finished_ = 0;
    int ok_ = 0;
    int failed_ = 0;
    int stopped_ = 0;
    int unplugged_ = 0;
    int failuresInARow_ = 0;
    std::string lastFailure_;
    bool tooManyFailures_ = false;
    FirstPassTally firstPass_;
};
