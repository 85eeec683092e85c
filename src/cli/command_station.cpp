// station: check the image and the log before any device is touched, then run the station.

#include "cli/command_context.h"
#include "cli/exit_codes.h"
#include "cli/host_name.h"
#include "cli/station.h"

int RunStationCommand(CommandContext& context) {
    const CliOptions& options = context.options;
    StationSetup setup;
    setup.jobSpec.kind = options.verifyOnly ? JobKind::kVerify : JobKind::kBurn;
    setup.jobSpec.verifyAfterBurn = !options.noVerify;
    setup.jobSpec.pause = context.env.pause;

    std::string error;
    if (!LoadCheckedImage(*context.env.files, options.file, &setup.image.image, &error)) {
        context.output.Error(error);
        return kExitImageRefused;
    }
    setup.image.path = options.file;
    setup.jobSpec.image = setup.image.image.image;
    if (!options.verifyOnly) {
        for (const std::string& warning : setup.image.image.warnings)
            context.Warn("warning: " + warning);
    }

    RecordsLog log;
    if (options.logFile) {
        if (!log.Open(*options.logFile, options.file, &error)) {
            context.output.Error(error);
            return kExitImageRefused;
        }
        setup.log = &log;
    }

    std::unique_ptr<CliDevices> devices = context.env.devices(options, &error);
    if (!devices) {
        context.output.Error(error);
        return NoDevicesExitCode(options);
    }
    context.Note("devices from " + devices->Description());
    setup.ids = options.selection.ids;
    setup.ports = options.ports;
    setup.count = options.count;
    setup.host = HostName();
    StationScreen screen(*context.env.out, *context.env.err, context.env.outIsTerminal);
    return RunStation(context, *devices, setup, screen);
}
