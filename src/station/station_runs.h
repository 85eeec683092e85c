#pragma once
// The runs of a station: each on a worker thread of its own, which takes the device's hold,
// reads the texts before, runs the job, reads the texts after and hands the run back. The
// station's thread reads each run's phase and percentage, and takes the finished ones.

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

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
