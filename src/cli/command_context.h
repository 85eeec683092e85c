#pragma once
// What every command works with: the options, the environment and the report.

#include <string>

#include "cli/cli_app.h"
#include "cli/command_output.h"
#include "station/device_inventory.h"
#include "cli/progress_display.h"

struct CommandContext {
    const CliOptions& options;
    CliEnvironment& env;
    CommandOutput& output;

    bool Interrupted() const { return env.interrupt->load(); }
    // A line on stderr unless -q.
    void Warn(const std::string& text) const;
    // A line on stderr with -v.
    void Note(const std::string& text) const;
    // --progress, with auto resolved (a bar on a terminal, lines otherwise; none with -q).
    ProgressStyle Progress() const;
    // Looks for devices that came or went, and says on stderr what is wrong with any that
    // came and is left out.
    void RefreshDevices(DeviceSource& devices) const;
};

// The exit code when there are no devices to be had: a --sim folder that cannot be read
// is a bad option value (2), the system's devices missing a failure (1).
int NoDevicesExitCode(const CliOptions& options);

int RunListCommand(CommandContext& context);
int RunImageInfoCommand(CommandContext& context);
// info, burn, verify, dump and wait.
int RunDeviceCommand(CommandContext& context);
int RunStationCommand(CommandContext& context);
// report: reads a records file and touches no device; its output is its own.
int RunReportCommand(const CliOptions& options, CliEnvironment& env);
// send: sends a records file to the collector; touches no device.
int RunSendCommand(const CliOptions& options, CliEnvironment& env);
