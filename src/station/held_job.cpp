/*
 * Runs a device job, taking the device's run hold first for a burn, a verify or a dump. The hold
 * is a local object that lives until the function returns, so it spans the whole of RunDeviceJob.
 * When it is not obtained, RunDeviceJob is not called and a failed result with its own cause word
 * goes back instead.
 */
#include "station/held_job.h"

#include "station/failure_cause.h"
#include "station/result_code.h"

namespace {

bool HoldsDevice(JobKind kind) {
    return kind == JobKind::kBurn || kind == JobKind::kVerify || kind == JobKind::kDump;
}

JobResult NotStarted(const char* cause, const std::string& message) {
    JobResult result;
    result.code = kResultFailed;
    result.message = message;
    result.outcome.cause = cause;
    return result;
}

}  // namespace

JobResult RunHeldDeviceJob(const DeviceTarget& target, const JobSpec& jobSpec,
                           ProgressDisplay& display, int slot, const std::atomic<bool>& interrupt) {
    if (!HoldsDevice(jobSpec.kind))
        return RunDeviceJob(target, jobSpec, display, slot, interrupt);
    // Taken and let go on this thread (a Windows mutex belongs to its thread).
    const DeviceRunHold hold(target.Lock());
    switch (hold.Outcome()) {
        case RunHoldOutcome::kHeld:
            return RunDeviceJob(target, jobSpec, display, slot, interrupt);
        case RunHoldOutcome::kInUse:
            return NotStarted(kCauseInUse, kDeviceInUseText);
        case RunHoldOutcome::kFailed:
            break;
    }
    // A hold that failed for another reason than kInUse ends here, and hold.Why() puts that reason
    // in the message.
    return NotStarted(kCauseLockFailed, "the device cannot be locked against other programs: " +
                                            hold.Why() + "; the run did not start");
}
