#include "station/station_runs.h"

#include <system_error>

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

std::string OpenFailure(HidOpenError why, const std::string& permissionFix) {
    switch (why) {
        case HidOpenError::kNoPermission:
            return "the device cannot be opened: permission denied; fix: " + permissionFix;
        case HidOpenError::kGone:
            return "the device is gone (unplugged?)";
        default:
            return "the device cannot be opened";
    }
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

StationRun RunNotStarted(int unit, const std::string& why, const char* cause,
                         std::chrono::system_clock::time_point started,
                         std::chrono::system_clock::time_point ended) {
    StationRun run;
    run.unit = unit;
    run.started = started;
    run.finished = ended;
    run.result.code = kResultFailed;
    run.result.message = why;
    run.result.outcome.cause = cause;
    run.result.startTime = started;
    run.result.endTime = ended;
    run.result.milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(ended - started).count();
    return run;
}

int StationRuns::Start(int unit, const JobSpec& job, const ListedDevice& device,
                       DeviceInventory& inventory, const std::string& permissionFix,
                       std::string* lockNote) {
    auto run = std::make_unique<StationRun>();
    run->unit = unit;
    run->jobSpec = job;
    run->started = std::chrono::system_clock::now();
    const int number = nextRun_++;
    StationRun& started = *run;
    runs_[number] = std::move(run);
    HidOpenError why = HidOpenError::kNone;
    if (!inventory.Open(device, &started.target, &why)) {
        FailBeforeStart(started, number, OpenFailure(why, permissionFix),
                        why == HidOpenError::kGone ? kCauseUnplugged : kCauseOpenFailed, finished_);
        return number;
    }
    *lockNote = started.target.LockNote();
    try {
        started.worker = std::thread([this, &started, number] {
            WorkOnRun(started, number, progress_, finished_, interrupt_);
        });
    } catch (const std::system_error&) {
        FailBeforeStart(started, number, "no thread could be started for this device",
                        kCauseNoThread, finished_);
    }
    return number;
}

std::unique_ptr<StationRun> StationRuns::TakeFinished() {
    int number = 0;
    if (!finished_.Take(&number))
        return nullptr;
    std::unique_ptr<StationRun> run = std::move(runs_.at(number));
    runs_.erase(number);
    if (run->worker.joinable())
        run->worker.join();
    progress_.Forget(number);
    return run;
}
