#include "station/parallel_runs.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "station/failure_cause.h"
#include "station/result_code.h"
#include "station/held_job.h"

namespace {

// How often the waiting thread looks at the interrupt flag.
constexpr auto kInterruptPoll = std::chrono::milliseconds(20);

// Finished runs, handed from the worker threads to the calling thread.
class Finished {
  public:
    void Add(std::size_t slot) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slots_.push_back(slot);
        }
        ready_.notify_one();
    }

    // Waits a little for the next finished slot; false when none came meanwhile.
    bool Take(std::size_t* slot) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!ready_.wait_for(lock, kInterruptPoll, [this] { return !slots_.empty(); }))
            return false;
        *slot = slots_.front();
        slots_.pop_front();
        return true;
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::size_t> slots_;
};

}  // namespace

std::vector<JobResult> RunOnDevices(
    const std::vector<DeviceTarget>& targets, const JobSpec& jobSpec, ProgressDisplay& display,
    const std::atomic<bool>& interrupt,
    const std::function<void(std::size_t, const JobResult&)>& onResult,
    const std::function<void()>& onInterrupt) {
    std::vector<JobResult> results(targets.size());
    std::vector<std::thread> workers;
    Finished finished;
    std::size_t pending = 0;
    for (std::size_t slot = 0; slot < targets.size(); ++slot) {
        try {
            workers.emplace_back([&, slot] {
                results[slot] = RunHeldDeviceJob(targets[slot], jobSpec, display,
                                                 static_cast<int>(slot), interrupt);
                finished.Add(slot);
            });
            ++pending;
        } catch (const std::system_error&) {
            results[slot].code = kResultFailed;
            results[slot].message = "no thread could be started for this device";
            results[slot].outcome.cause = kCauseNoThread;
            finished.Add(slot);
            ++pending;
        }
    }
    bool interruptSeen = false;
    while (pending > 0) {
        std::size_t slot = 0;
        if (finished.Take(&slot)) {
            --pending;
            onResult(slot, results[slot]);
        }
        if (!interruptSeen && interrupt) {
            interruptSeen = true;
            onInterrupt();
        }
    }
    for (std::thread& worker : workers)
        worker.join();
    return results;
}
