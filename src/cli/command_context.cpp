#include "cli/command_context.h"

#include "cli/escaped_text.h"
#include "cli/exit_codes.h"

void CommandContext::Warn(const std::string& text) const {
    if (!options.quiet)
        *env.err << "tarvo-cli: " + ControlsEscaped(text) + '\n' << std::flush;
}

void CommandContext::Note(const std::string& text) const {
    if (options.verbose)
        *env.err << "tarvo-cli: " + ControlsEscaped(text) + '\n' << std::flush;
}

void CommandContext::RefreshDevices(DeviceSource& devices) const {
    devices.Refresh();
    for (const std::string& problem : devices.TakeProblems())
        *env.err << "tarvo-cli: " + problem + "; the device is left out\n" << std::flush;
}

int NoDevicesExitCode(const CliOptions& options) {
    return options.simFolder ? kExitUsage : kExitDeviceFailed;
}

ProgressStyle CommandContext::Progress() const {
    if (options.quiet)
        return ProgressStyle::kNone;
    switch (options.progress) {
        case ProgressMode::kAuto:
            return env.errIsTerminal ? ProgressStyle::kBar : ProgressStyle::kLines;
        case ProgressMode::kBar:
            return ProgressStyle::kBar;
        case ProgressMode::kLines:
            return ProgressStyle::kLines;
        case ProgressMode::kJson:
            return ProgressStyle::kJson;
        case ProgressMode::kNone:
            break;
    }
    return ProgressStyle::kNone;
}
