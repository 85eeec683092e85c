#pragma once
// The runs of a station: each on a worker thread of its own, which takes the device's hold,
// reads the texts before, runs the job, reads the texts after and hands the run back. The
// station's thread reads each run's phase and percentage, and takes the finished ones.

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "station/device_inventory.h"
#include "station/device_job.h"
#include "station/records_log.h"
#include "device/device_target.h"
#include "station/run_progress.h"

// Each run's phase and percentage, reported from its worker, read by the station's thread.
class StationProgress : public ProgressDisplay {
  public:
    void Update(int run, RunPhase phase, int position, int total) override;
    // A finished run's entry goes: a station runs for weeks.
    void Forget(int run);
    // False until the run has reported (it may still wait for its device's hold).
    bool Get(int run, RunPhase* phase, int* percent);

  private:
    struct Progress {
        RunPhase phase = RunPhase::kWrite;
        int percent = 0;
    };
    std::mutex mutex_;
    std::map<int, Progress> runs_;
};

// Run numbers of finished runs, from the workers to the station's thread.
class FinishedRuns {
  public:
    void Add(int run);
    bool Take(int* run);

  private:
    std::mutex mutex_;
    std::deque<int> runs_;
};

// One run on one device.
struct StationRun {
    int unit = 0;
    DeviceTarget target;
    std::thread worker;
    RecordTexts before;
    RecordTexts after;
    JobSpec jobSpec;
    bool inUse = false;  // another program holds the device: not started
    JobResult result;
    std::chrono::system_clock::time_point started;
    std::chrono::system_clock::time_point finished;
};

// The run's work, on its own thread, which takes and lets go of the device's hold (a Windows
// mutex belongs to its thread); the texts before and after are read inside the hold. Ends by
// handing its number to finished.
void WorkOnRun(StationRun& run, int number, StationProgress& progress, FinishedRuns& finished,
               const std::atomic<bool>& interrupt);

// A run that ended before its worker started (no handle, no thread): its failure.
void FailBeforeStart(StationRun& run, int number, const std::string& why, const char* cause,
                     FinishedRuns& finished);

// The run of a unit that never reached its device beyond a probe or an open: its failure,
// timed from started to ended.
StationRun RunNotStarted(int unit, const std::string& why, const char* cause,
                         std::chrono::system_clock::time_point started,
                         std::chrono::system_clock::time_point ended);

// The runs under way, by run number: started on the station's thread, each worked on its
// own, taken back once finished. Every run started is taken back before the runs go.
class StationRuns {
  public:
    explicit StationRuns(const std::atomic<bool>& interrupt) : interrupt_(interrupt) {}

    // Opens the device and starts the run of job on its worker; the run's number. One that
    // cannot start (no handle, no thread) is finished at once, with its failure. *lockNote:
    // what the device's hold says of itself; permissionFix: what a refused open tells to do.
    int Start(int unit, const JobSpec& job, const ListedDevice& device, DeviceInventory& inventory,
              const std::string& permissionFix, std::string* lockNote);
    // A finished run, its worker joined; null when none has finished.
    std::unique_ptr<StationRun> TakeFinished();
    int Running() const { return static_cast<int>(runs_.size()); }
    // False until the run has reported (it may still wait for its device's hold).
    bool Progress(int run, RunPhase* phase, int* percent) {
        return progress_.Get(run, phase, percent);
    }

  private:
    const std::atomic<bool>& interrupt_;
    StationProgress progress_;
    FinishedRuns finished_;
    std::map<int, std::unique_ptr<StationRun>> runs_;
    int nextRun_ = 0;
};
