#pragma once
// A burn, a verify or a dump holds its device for the whole run, so no other program (a
// window, another tarvo-cli) starts a run on it meanwhile; a device another program holds
// is left alone, with nothing sent. Reads of texts (info, wait, a dry run) are whole
// exchanges and go on beside another program's run.

#include "station/device_job.h"

// RunDeviceJob, inside the device's run hold where the job needs one.
JobResult RunHeldDeviceJob(const DeviceTarget& target, const JobSpec& jobSpec,
                           ProgressDisplay& display, int slot, const std::atomic<bool>& interrupt);
