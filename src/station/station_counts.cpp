#include "station/station_counts.h"

#include "station/board_model.h"

bool StationCounts::Count(RecordResult outcome, const std::string& message,
                          const std::string& unit) {
    ++finished_;
    switch (outcome) {
        case RecordResult::kOk:
            ++ok_;
            break;
        case RecordResult::kStopped:
            ++stopped_;
            break;
        case RecordResult::kFailed:
        case RecordResult::kUnplugged:
            ++failed_;
            break;
    }
    const bool wasTooMany = tooManyFailures_;
    CountInARow(outcome, message);
    firstPass_.Count(unit, outcome);
    return tooManyFailures_ && !wasTooMany;
}

// Failures in a row point at the fixture or the image, not at the devices. An unplug during
// a run says nothing either way; a run stopped by Ctrl+C neither.
void StationCounts::CountInARow(RecordResult outcome, const std::string& message) {
    if (outcome == RecordResult::kUnplugged)
        ++unplugged_;
    if (outcome == RecordResult::kOk)
        failuresInARow_ = 0;
    if (outcome != RecordResult::kFailed)
        return;
    ++failuresInARow_;
    lastFailure_ = message;
    if (stopAfterFailures_ && failuresInARow_ >= *stopAfterFailures_)
        tooManyFailures_ = true;
}

std::string StationCounts::FailuresInARowText() const {
    return std::to_string(stopAfterFailures_.value_or(0)) +
           " failures in a row (the last: " + lastFailure_ + ")";
}

std::string StationCounts::Tally(int running) const {
    return TallyText(ok_, failed_, running, stopped_);
}

SessionTally StationCounts::SessionCounts(int unrecorded) const {
    SessionTally tally;
    tally.ok = ok_;
    tally.failed = failed_ - unplugged_;
    tally.unplugged = unplugged_;
    tally.stopped = stopped_;
    tally.unrecorded = unrecorded;
    return tally;
}
