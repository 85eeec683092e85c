#include "station/station_runs.h"

#include "station/failure_cause.h"
#include "station/result_code.h"
#include "device/device_lock.h"

void StationProgress::Update(int run, RunPhase phase, int position, int total) {
    std::lock_guard<std::mutex> lock(mutex_);
    Progress& progress = runs_[run];
    progress.phase = phase;
    progress.percent =
        total > 0 ? static_cast<int>(static_cast<long long>(position) * 100 / total) : 100;
}

void StationProgress::Forget(int run) {
    std::lock_guard<std::mutex> lock(mutex_);
    runs_.erase(run);
}

bool StationProgress::Get(int run, RunPhase* phase, int* percent) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = runs_.find(run);
    if (it == runs_.end())
        return false;
    *phase = it->second.phase;
    *percent = it->second.percent;
    return true;
}

void FinishedRuns::Add(int run) {
    std::lock_guard<std::mutex> lock(mutex_);
    runs_.push_back(run);
}

bool FinishedRuns::Take(int* run) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (runs_.empty())
        return false;
    *run = runs_.front();
    runs_.pop_front();
    return true;
}

namespace {

RecordTexts ReadTexts(const DeviceTarget& target) {
    RecordTexts texts;
    texts.revision = ReadDeviceRevision(target);
    texts.known = texts.revision != kNoEepromText;
    texts.build = texts.known ? ReadDeviceBuild(target) : std::wstring();
    return texts;
}

}  // namespace

void WorkOnRun(StationRun& run, int number, StationProgress& progress, FinishedRuns& finished,
               const std::atomic<bool>& interrupt) {
    const DeviceRunHold hold(run.target.Lock());
    if (hold.Outcome() != RunHoldOutcome::kHeld) {
        run.inUse = hold.Outcome() == RunHoldOutcome::kInUse;
        run.result.code = kResultFailed;
        run.result.outcome.cause = run.inUse ? kCauseInUse : kCauseLockFailed;
        run.result.message =
            run.inUse ? std::string(kDeviceInUseText)
                      : "the device cannot be locked against other programs: " + hold.Why() +
                            "; the run did not start";
        run.finished = std::chrono::system_clock::now();
        finished.Add(number);
        return;
    }
    run.before = ReadTexts(run.target);
    run.result = RunDeviceJob(run.target, run.jobSpec, progress, number, interrupt);
    if (run.result.textsKnown) {
        run.after.known = true;
        run.after.revision = run.result.revision;
        run.after.build = run.result.build;
    } else if (!run.result.interrupted) {
        run.after = ReadTexts(run.target);
    }
    run.finished = std::chrono::system_clock::now();
    finished.Add(number);
}

void FailBeforeStart(StationRun& run, int number, const std::string& why, const char* cause,
                     FinishedRuns& finished) {
    run.result.code = kResultFailed;
    run.result.message = why;
    run.result.outcome.cause = cause;
    run.finished = std::chrono::system_clock::now();
    finished.Add(number);
}
