#include "cli/device_finder.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include "cli/exit_codes.h"
#include "station/selection.h"
#include "text/utf8.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRescanInterval = std::chrono::milliseconds(250);
constexpr auto kInterruptPoll = std::chrono::milliseconds(20);
// Longer waits are taken as this (about 31 years), which keeps the deadline representable.
constexpr double kLongestWaitSeconds = 1e9;

std::string Seconds(double seconds) {
    std::ostringstream text;
    text << seconds << " s";
    return text.str();
}

std::string Present(const DeviceInventory& inventory) {
    if (!inventory.ExaminedAll())
        return "tarvo-cli list shows the devices present";
    const std::size_t count = inventory.Devices().size();
    if (count == 0)
        return "no devices are present";
    return std::to_string(count) + (count == 1 ? " device is" : " devices are") +
           " present (see tarvo-cli list)";
}

// Sleeps until the next rescan; false when Ctrl+C came meanwhile.
bool PauseBeforeRescan(const CommandContext& context) {
    const auto until = Clock::now() + kRescanInterval;
    while (Clock::now() < until) {
        if (context.Interrupted())
            return false;
        std::this_thread::sleep_for(kInterruptPoll);
    }
    return !context.Interrupted();
}

std::vector<DeviceIdentity> CandidatesOf(const SelectionResult& selection) {
    std::vector<DeviceIdentity> candidates;
    for (const ListedDevice& device : selection.devices)
        candidates.push_back(IdentityOf(device));
    return candidates;
}

// What `wait --gone` / `--count N` waits for.
std::string WaitGoal(const CliOptions& options) {
    if (options.waitGone)
        return "no matching device left";
    const int count = *options.waitCount;
    return std::to_string(count) + " matching device" + (count == 1 ? "" : "s");
}

// A person at a terminal sees why nothing happens; a log hears it only with -v.
void TellWaiting(const CommandContext& context, const std::string& what) {
    if (context.env.errIsTerminal && !context.options.quiet)
        *context.env.err << "tarvo-cli: waiting for " + what + " (Ctrl+C stops)\n" << std::flush;
    else
        context.Note("waiting for " + what);
}

void ReportFailure(CommandContext& context, DeviceSource& devices, const DeviceInventory& inventory,
                   const SelectionResult& selection, bool waited) {
    const DeviceSelection& wanted = context.options.selection;
    switch (selection.outcome) {
        case SelectionOutcome::kIndexOutOfRange: {
            const int count = static_cast<int>(inventory.Devices().size());
            context.output.Error("--index " + std::to_string(*wanted.index) + " is out of range: " +
                                 (count == 0
                                      ? std::string("no devices are present")
                                      : "the indexes run from 0 to " + std::to_string(count - 1)));
            break;
        }
        case SelectionOutcome::kSeveral:
            context.output.Error(std::to_string(selection.devices.size()) +
                                 " devices match; choose one with --index, --path or "
                                 "--serial-number, or give --all");
            context.output.Candidates(CandidatesOf(selection));
            for (const ListedDevice& device : selection.devices) {
                *context.env.err << "  " << DeviceLabel(IdentityOf(device)) << ' '
                                 << WideToUtf8(device.node->path) << '\n';
            }
            break;
        default:
            context.output.Error(
                std::string("no matching device") +
                (waited ? " appeared within " + Seconds(*wanted.waitSeconds) : "") + "; " +
                Present(inventory));
            break;
    }
    TellInaccessible(context, devices, inventory);
}

// The filter, noting in *examined each interface it lets through to the probe.
InterfaceFilter NotingExamined(const InterfaceFilter& admit, std::set<std::wstring>* examined) {
    return [admit, examined](const std::wstring& path, const HidAttributes& attributes,
                             HidHandle query) {
        if (admit && !admit(path, attributes, query))
            return false;
        examined->insert(path);
        return true;
    };
}

// The examined interfaces that did not answer the probe.
std::size_t Silent(const std::set<std::wstring>& examined, const DeviceInventory& inventory) {
    std::size_t silent = examined.size();
    for (const ListedDevice& device : inventory.Devices())
        silent -= examined.count(device.node->path);
    return silent;
}

}  // namespace

void FilterDenied(const CommandContext& context, DeviceSource& devices,
                  DeviceInventory& inventory) {
    const std::optional<std::uint16_t> fixed = devices.PermissionFixVendorId();
    const std::optional<DeviceIds> wanted = context.options.selection.ids;
    HidBackend& backend = devices.Backend();
    inventory.SetDeniedFilter([fixed, wanted, &backend](const std::wstring& path) {
        HidAttributes ids;
        if (!fixed || !backend.PeekAttributes(path, &ids))
            return true;
        return ids.vendorId == *fixed ||
               (wanted && ids.vendorId == wanted->vendorId && ids.productId == wanted->productId);
    });
}

void TellInaccessible(const CommandContext& context, DeviceSource& devices,
                      const DeviceInventory& inventory) {
    for (const std::string& notice : devices.Backend().TakeNotices())
        context.Note(notice);
    const auto& denied = inventory.DeniedPaths();
    if (denied.empty())
        return;
    for (const std::wstring& path : denied) {
        *context.env.err << "tarvo-cli: " << WideToUtf8(path)
                         << " cannot be opened: permission denied\n";
    }
    *context.env.err << "tarvo-cli: fix: " << devices.PermissionFix() << '\n' << std::flush;
}

FoundDevices FindSelectedDevices(CommandContext& context, DeviceSource& devices,
                                 DeviceInventory& inventory, bool waitWithoutLimit) {
    const DeviceSelection& wanted = context.options.selection;
    const bool waits = wanted.waitSeconds.has_value() || waitWithoutLimit;
    FilterDenied(context, devices, inventory);
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                           std::min(wanted.waitSeconds.value_or(0), kLongestWaitSeconds)));
    const CliOptions& options = context.options;
    FoundDevices found;
    for (bool first = true;; first = false) {
        context.RefreshDevices(devices);
        std::set<std::wstring> examined;
        inventory.Refresh(options.waitGone
                              ? NotingExamined(PreSelection(wanted, devices.Backend()), &examined)
                              : PreSelection(wanted, devices.Backend()));
        const SelectionResult selection = SelectDevices(inventory.Devices(), wanted);
        // wait --gone: a device still attached that does not answer its probe (busy, hung)
        // is not gone.
        const std::size_t matching =
            selection.devices.size() +
            (options.waitGone && !wanted.index ? Silent(examined, inventory) : 0);
        if (options.waitGone || options.waitCount) {
            const bool reached = options.waitGone
                                     ? matching == 0
                                     : matching >= static_cast<std::size_t>(*options.waitCount);
            if (first && !reached)
                TellWaiting(context, WaitGoal(options));
            const bool timedOut = wanted.waitSeconds.has_value() && Clock::now() >= deadline;
            if (reached && options.waitCount) {
                found.found = true;
                found.devices = selection.devices;
                return found;
            }
            if (reached || timedOut) {
                if (!reached)
                    context.output.Error(options.waitGone
                                             ? std::to_string(matching) +
                                                   " matching still present after " +
                                                   Seconds(*wanted.waitSeconds)
                                             : WaitGoal(options) + " did not appear within " +
                                                   Seconds(*wanted.waitSeconds) + ": " +
                                                   std::to_string(matching) + " present");
                found.exitCode = reached ? kExitOk : kExitNoDevice;
                return found;
            }
        } else {
            if (first && waits && selection.devices.empty())
                TellWaiting(context, "a matching device");
            const bool timedOut = wanted.waitSeconds.has_value() && Clock::now() >= deadline;
            if (!selection.devices.empty() || !waits || timedOut) {
                if (selection.outcome == SelectionOutcome::kSelected) {
                    found.found = true;
                    found.devices = selection.devices;
                    return found;
                }
                ReportFailure(context, devices, inventory, selection, waits && timedOut);
                found.exitCode = kExitNoDevice;
                return found;
            }
        }
        if (!PauseBeforeRescan(context)) {
            context.output.Error("interrupted while waiting for a device");
            found.exitCode = kExitInterrupted;
            return found;
        }
    }
}
