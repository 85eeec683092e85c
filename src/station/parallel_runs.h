#pragma once
// The same job on several devices at once, one thread each: a device's exchanges only ever
// wait for its own lock, and one device that fails or hangs does not hold up the others.

#include <atomic>
#include <functional>
#include <vector>

#include "station/device_job.h"

// Runs jobSpec on every target; target i reports progress in slot i. Calls onResult on the
// calling thread as each run ends (in the order they end), and onInterrupt once, on the
// calling thread, when the interrupt flag is first seen set. Returns the results in target
// order.
std::vector<JobResult> RunOnDevices(
    const std::vector<DeviceTarget>& targets, const JobSpec& jobSpec, ProgressDisplay& display,
    const std::atomic<bool>& interrupt,
    const std::function<void(std::size_t, const JobResult&)>& onResult,
    const std::function<void()>& onInterrupt);
