#include "station/station_records.h"

bool StationRecords::Write(const std::string& line) {
    if (log_ == nullptr)
        return true;
    std::string error;
    if (log_->Append(line, &error))
        return true;
    const bool first = error_.empty();
    error_ = error;
    ++unwritten_;
    lost_(error, first, line);
    return false;
}

RecordResult OutcomeOf(const JobResult& result, bool gone) {
    if (result.ok)
        return RecordResult::kOk;
    if (result.interrupted)
        return RecordResult::kStopped;
    return gone ? RecordResult::kUnplugged : RecordResult::kFailed;
}

StationRecord RecordOf(const StationRun& run, const ListedDevice& device, const std::string& port,
                       RecordResult outcome, const StationSetup& setup) {
    StationRecord record;
    record.device = IdentityOf(device);
    record.device.index = -1;  // a place in `list` means nothing to a station
    record.device.port = port;
    record.result = run.result;
    record.outcome = outcome;
    record.operation = setup.jobSpec.kind == JobKind::kBurn ? "burn" : "verify";
    record.started = run.started;
    record.finished = run.finished;
    record.host = setup.session.host;
    record.session = &setup.session;
    record.image = &setup.image;
    record.before = run.before;
    record.after = run.after;
    return record;
}
