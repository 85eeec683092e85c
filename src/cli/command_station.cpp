// station: check the product, the image and the log before any device is touched, then run
// the station.

#include <cstdio>
#include <map>
#include <utility>

#include "cli/command_context.h"
#include "cli/exit_codes.h"
#include "cli/station_face.h"
#include "cli/sending_tls.h"
#include "station/record_sender.h"
#include "system/fs_path.h"
#include "system/host_name.h"

namespace {

// At the station's end, what waits is sent for this long at most while the collector answers.
constexpr auto kSendAtStop = std::chrono::seconds(3);

// "0a12:0001 (2 devices), 0a12:0002": the interfaces with the program's report lengths that
// are attached now, told by what the system shows; nothing is sent to them.
std::string ProductsAttached(CommandContext& context, DeviceSource& devices) {
    context.RefreshDevices(devices);
    std::map<std::pair<std::uint16_t, std::uint16_t>, int> products;
    DeviceInventory inventory(devices.Backend());
    inventory.Refresh([&](const std::wstring&, const HidAttributes& attributes, HidHandle) {
        ++products[{static_cast<std::uint16_t>(attributes.vendorId),
                    static_cast<std::uint16_t>(attributes.productId)}];
        return false;
    });
    std::string text;
    for (const auto& [ids, count] : products) {
        char name[16];
        std::snprintf(name, sizeof name, "%04x:%04x", ids.first, ids.second);
        text += (text.empty() ? "" : ", ") + std::string(name) +
                (count > 1 ? " (" + std::to_string(count) + " devices)" : "");
    }
    return text;
}

// A station burns only the product it is told: without --device it would burn whatever
// answers the probe, the maker's other products included.
int RefuseWithoutProduct(CommandContext& context) {
    std::string error;
    std::unique_ptr<DeviceSource> devices = context.env.devices(context.options, &error);
    std::string attached;
    if (devices)
        attached = ProductsAttached(context, *devices);
    context.output.Error("station needs --device VID:PID, the product it burns; " +
                         (!devices           ? "the devices attached now cannot be listed: " + error
                          : attached.empty() ? std::string("none is attached now")
                                             : "attached now: " + attached));
    if (devices)
        devices->Persist();
    return kExitUsage;
}

// The station's session as its records name it: an id of its own, the settings it runs
// with, the image and the tags.
StationSession Session(const CliOptions& options, const ImageSummary& image) {
    StationSession session = NewStationSession("tarvo-cli", &image);
    session.tags = options.tags;
    SessionSettings& settings = session.settings;
    settings.operation = options.verifyOnly ? "verify" : "burn";
    char device[16];
    std::snprintf(device, sizeof device, "%04x:%04x", options.selection.ids->vendorId,
                  options.selection.ids->productId);
    settings.device = device;
    settings.ports = options.selection.ports;
    settings.count = options.count;
    settings.stopAfterFailures = options.stopAfterFailures;
    settings.verifyAfterBurn = !options.verifyOnly && !options.noVerify;
    settings.raw = options.raw;
    settings.expectSha256 = options.expectSha256;
    settings.log = options.logFile.value_or(std::filesystem::path());
    settings.simulated = options.simFolder.has_value();
    return session;
}

}  // namespace

int RunStationCommand(CommandContext& context) {
    const CliOptions& options = context.options;
    if (!options.selection.ids)
        return RefuseWithoutProduct(context);
    StationSetup setup;
    const bool burns = !options.verifyOnly;

    setup.image.path = FsPath(options.file);
    std::string error;
    if (!LoadCheckedImage(*context.env.files, setup.image.path, &setup.image.image, &error)) {
        context.output.Error(error);
        return kExitImageRefused;
    }
    const CheckedImage& image = setup.image.image;
    const std::string refusal =
        ImageRefusal(setup.image.path, image, options.expectSha256, burns && !options.raw);
    if (!refusal.empty()) {
        context.output.Error(refusal);
        return kExitImageRefused;
    }
    SetStationJob(burns, !options.noVerify, &setup);
    setup.jobSpec.pause = context.env.pause;
    if (burns) {
        for (const std::string& warning : image.warnings)
            context.Warn("warning: " + warning);
    }

    RecordsLog log;
    if (options.logFile) {
        setup.logPath = *options.logFile;
        if (!log.Open(setup.logPath, setup.image.path, &error)) {
            context.output.Error(error);
            return kExitImageRefused;
        }
        setup.log = &log;
    }

    // The sender follows the file the station writes; it starts after the file is opened and
    // ends after the stop record is in, sending what it can of it.
    std::unique_ptr<RecordSender> sender;
    if (options.collector) {
        SenderSettings settings;
        settings.recordsPath = setup.logPath;
        ParseCollectorAddress(*options.collector, &settings.collector, &error);
        settings.host = setup.session.host.empty() ? HostName() : setup.session.host;
        settings.tls = SendingTls(options);
        sender = std::make_unique<RecordSender>(settings);
        sender->Start();
        setup.sender = sender.get();
    }

    std::unique_ptr<DeviceSource> devices = context.env.devices(options, &error);
    if (!devices) {
        context.output.Error(error);
        return NoDevicesExitCode(options);
    }
    context.Note("devices from " + devices->Description());
    setup.ids = options.selection.ids;
    setup.ports = options.selection.ports;
    setup.count = options.count;
    setup.stopAfterFailures = options.stopAfterFailures;
    setup.session = Session(options, setup.image);
    setup.files = context.env.files;
    ScreenSetup screenSetup;
    screenSetup.board = context.env.outIsTerminal;
    screenSetup.colour = context.env.outColour;
    screenSetup.size = context.env.outSize;
    StationScreen screen(*context.env.out, *context.env.err, screenSetup);
    std::shared_ptr<LeftProbes> leftProbes;
    const int exitCode = RunStationOnTerminal(context, *devices, setup, screen, &leftProbes);
    if (sender) {
        sender->Stop(kSendAtStop);
        const SenderStatus status = sender->Status();
        if (!status.allSentAtEnd)
            context.Warn("records: " + std::to_string(status.waiting) +
                         " waiting for the collector; the next station on this file, or "
                         "tarvo-cli send, sends them");
    }
    if (leftProbes && context.env.keepUntilExit) {
        // The probes still use the devices: both stay until the process ends them.
        struct Kept {
            std::unique_ptr<DeviceSource> devices;
            std::shared_ptr<LeftProbes> probes;  // destroyed first
        };
        context.env.keepUntilExit(
            std::make_shared<Kept>(Kept{std::move(devices), std::move(leftProbes)}));
    }
    return exitCode;
}
