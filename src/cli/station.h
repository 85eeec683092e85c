#pragma once
// Station mode: every matching device that is plugged in gets one run at once, each on a
// worker of its own; a device that stays attached after its run is not run again until it
// has been unplugged. Each finished device gets a record in the log before the board shows
// its result.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_context.h"
#include "cli/device_job.h"
#include "cli/records_log.h"
#include "cli/station_screen.h"

struct StationSetup {
    JobSpec jobSpec;
    ImageSummary image;
    std::optional<DeviceIds> ids;
    std::vector<std::string> ports;        // empty: every port
    std::optional<int> count;              // stop after this many finished devices
    std::optional<int> stopAfterFailures;  // no new runs after this many failures in a row
    RecordsLog* log = nullptr;             // null: no records kept
    std::wstring logPath;                  // the records file as given
    StationSession session;                // its start and stop records go to the log
    std::string startNote;  // said when a device's run starts and in the board's header
};

// Runs until Ctrl+C, --count finished devices, --stop-after-failures failures in a row, or a
// record that could not be written; the log gets a record when it starts and when it stops.
// Returns the exit code: 0 when every finished device succeeded, 1 when any failed, 130
// after Ctrl+C, 5 when a record could not be written.
int RunStation(CommandContext& context, CliDevices& devices, const StationSetup& setup,
               StationScreen& screen);
