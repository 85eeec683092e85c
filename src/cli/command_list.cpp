// list: every admitted device with its IDs, report mode, path, serial number, revision and
// build.

#include "cli/command_context.h"
#include "cli/device_finder.h"
#include "cli/exit_codes.h"
#include "text/utf8.h"

namespace {

// Linux sends output reports over an interrupt OUT endpoint where the interface has one;
// Windows always sends them on the control pipe.
void TellOutputRoute(const CommandContext& context, HidBackend& backend,
                     const ListedDevice& device) {
    bool interruptOut = false;
    if (device.node->mode != kModeOutputInput ||
        !backend.HasInterruptOutEndpoint(device.node->path, &interruptOut))
        return;
    context.Note(WideToUtf8(device.node->path) +
                 (interruptOut ? ": output reports go over its interrupt OUT endpoint"
                               : ": no interrupt OUT endpoint; output reports go over the "
                                 "control pipe"));
}

}  // namespace

int RunListCommand(CommandContext& context) {
    std::string error;
    std::unique_ptr<DeviceSource> devices = context.env.devices(context.options, &error);
    if (!devices) {
        context.output.Error(error);
        return NoDevicesExitCode(context.options);
    }
    context.Note("devices from " + devices->Description());
    context.RefreshDevices(*devices);
    DeviceInventory inventory(devices->Backend());
    FilterDenied(context, *devices, inventory);
    inventory.Refresh();

    std::vector<ListEntry> entries;
    for (const ListedDevice& device : inventory.Devices()) {
        if (context.Interrupted())
            break;  // the caller exits with 130
        ListEntry entry;
        entry.device = IdentityOf(device);
        DeviceTarget target;
        HidOpenError why = HidOpenError::kNone;
        if (inventory.Open(device, &target, &why)) {
            entry.revision = ReadDeviceRevision(target);
            entry.build = ReadDeviceBuild(target);
            entry.textsKnown = entry.revision != kNoEepromText;
            if (entry.textsKnown)
                entry.committed = ReadCommitted(target);
        }
        entries.push_back(entry);
    }
    context.output.Listed(entries, inventory.DeniedPaths());
    if (context.options.verbose) {
        for (const ListedDevice& device : inventory.Devices())
            TellOutputRoute(context, devices->Backend(), device);
    }
    TellInaccessible(context, *devices, inventory);
    devices->Persist();
    return kExitOk;
}
