#include "station/station_stops.h"

StationStops::StationStops(const StationStop& stop, const StationSetup& setup,
                           const StationCounts& counts, const StationRecords& records)
    : stop_(stop),
      setup_(setup),
      counts_(counts),
      records_(records),
      interrupt_(stop.requested != nullptr ? *stop.requested : neverStopped_) {}

std::optional<StopReason> StationStops::Cause() const {
    if (Interrupted())
        return stop_.reason();
    if (records_.AnyLost())
        return StopReason::kRecordFailure;
    if (counts_.TooManyFailures())
        return StopReason::kFailuresInARow;
    if (counts_.CountDone())
        return StopReason::kCount;
    return std::nullopt;
}

std::string StationStops::Message(StopReason reason,
                                  const std::function<std::string(StopReason)>& faceWords) const {
    switch (reason) {
        case StopReason::kCount:
            return std::to_string(*setup_.count) + " devices finished (" + setup_.countName + ")";
        case StopReason::kInterrupted:
        case StopReason::kTerminated:
        case StopReason::kHangUp:
        case StopReason::kSessionEnd:
            return faceWords(reason);
        case StopReason::kRecordFailure:
            return records_.Error();
        case StopReason::kFailuresInARow:
            return counts_.FailuresInARowText();
    }
    return {};
}

std::string StationStops::NotRunReason(int running) const {
    if (Interrupted())
        return "the station was stopped";
    if (records_.AnyLost())
        return "no runs after a record could not be written";
    if (Cause() == StopReason::kFailuresInARow)
        return "the station stopped after " + std::to_string(*setup_.stopAfterFailures) +
               " failures in a row";
    if (setup_.count && counts_.CountReached(running))
        return setup_.countName + " " + std::to_string(*setup_.count) + " reached";
    return "the station started no more runs";
}
