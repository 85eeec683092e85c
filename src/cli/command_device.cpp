// info, burn, verify, dump and wait: find the devices, run the job on each in parallel, and
// report one final line per device.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "cli/command_context.h"
#include "cli/device_finder.h"
#include "cli/exit_codes.h"
#include "system/fs_path.h"
#include "station/failure_cause.h"
#include "station/parallel_runs.h"
#include "system/whole_file.h"

namespace {

JobKind KindOf(const CliOptions& options) {
    switch (options.command) {
        case CliCommand::kBurn:
            return options.dryRun ? JobKind::kDryRun : JobKind::kBurn;
        case CliCommand::kVerify:
            return JobKind::kVerify;
        case CliCommand::kDump:
            return JobKind::kDump;
        case CliCommand::kWait:
            return JobKind::kPresent;
        default:
            return JobKind::kInfo;
    }
}

bool NeedsImage(JobKind kind) {
    return kind == JobKind::kBurn || kind == JobKind::kVerify || kind == JobKind::kDryRun;
}

// Before any device is touched: the folder must exist, and an existing file is replaced only
// with --force (never a folder).
bool CheckDumpTarget(const CliOptions& options, bool stdoutIsConsole, std::string* error) {
    namespace fs = std::filesystem;
    if (DumpsToStdout(options)) {
        if (stdoutIsConsole) {
            *error =
                "dump -: stdout is a terminal; send it to a file or a pipe "
                "(tarvo-cli dump - > memory.bin)";
            return false;
        }
        return true;
    }
    const fs::path path = FsPath(options.file);
    const std::string name = WideToUtf8(options.file);
    fs::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code code;
    if (!fs::is_directory(folder, code)) {
        *error = name + ": the folder " + folder.u8string() + " does not exist";
        return false;
    }
    const fs::file_status status = fs::symlink_status(path, code);
    if (status.type() == fs::file_type::directory) {
        *error = name + " is a folder; give the name of a file to write";
        return false;
    }
    // --force replaces a file, never a device, a FIFO or a socket (nor what a link names).
    const fs::file_status target = fs::status(path, code);
    if (fs::exists(target) && !fs::is_regular_file(target)) {
        *error = name +
                 " is not a regular file (a device, a FIFO or a socket); dump writes only "
                 "to a file, or to stdout with -";
        return false;
    }
    if (fs::exists(status) && !options.force) {
        *error = name + " exists; give --force to overwrite it";
        return false;
    }
    return true;
}

// A failed open in the user's terms, with the fix where there is one.
std::string OpenFailure(HidOpenError why, const DeviceSource& devices) {
    switch (why) {
        case HidOpenError::kNoPermission:
            return "the device cannot be opened: permission denied; fix: " +
                   devices.PermissionFix();
        case HidOpenError::kGone:
            return "the device is gone (unplugged?)";
        default:
            return "the device cannot be opened";
    }
}

// 0 only when every device succeeded; 130 when a run was interrupted; else the code the
// failed devices share, or 1 when they failed in different ways.
int CombinedExitCode(const std::vector<int>& codes) {
    int combined = kExitOk;
    for (int code : codes) {
        if (code == kExitInterrupted)
            return kExitInterrupted;
    }
    for (int code : codes) {
        if (code == kExitOk)
            continue;
        combined = combined == kExitOk || combined == code ? code : kExitDeviceFailed;
    }
    return combined;
}

std::int64_t MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

// "3 devices: 2 OK, 1 FAILED".
std::string SummaryLine(const std::vector<int>& codes) {
    const auto ok = std::count(codes.begin(), codes.end(), static_cast<int>(kExitOk));
    const std::size_t failed = codes.size() - static_cast<std::size_t>(ok);
    return std::to_string(codes.size()) + (codes.size() == 1 ? " device: " : " devices: ") +
           std::to_string(ok) + " OK, " + std::to_string(failed) + " FAILED";
}

// dump -: the whole memory, once read, in one write to stdout.
void WriteDumpToStdout(CliEnvironment& env, JobResult* result) {
    env.binaryOut();
    env.out->write(reinterpret_cast<const char*>(result->memory.data()),
                   static_cast<std::streamsize>(result->memory.size()));
    env.out->flush();
    if (*env.out) {
        result->message = "read " + std::to_string(result->memory.size()) + " bytes to stdout";
        return;
    }
    result->ok = false;
    result->code = kExitImageRefused;
    result->message = "stdout cannot be written (a closed pipe?)";
}

// dump: the memory goes into the file only once it has been read completely.
void SaveDump(CliEnvironment& env, const CliOptions& options, JobResult* result) {
    if (DumpsToStdout(options)) {
        WriteDumpToStdout(env, result);
        return;
    }
    std::string error;
    const std::string name = WideToUtf8(options.file);
    switch (SaveWholeFile(options.file, result->memory, options.force, &error)) {
        case SaveOutcome::kSaved:
            result->message =
                "read " + std::to_string(result->memory.size()) + " bytes into " + name;
            return;
        case SaveOutcome::kExists:
            result->code = kExitUsage;
            result->message = name + " appeared meanwhile and was not overwritten (--force)";
            break;
        case SaveOutcome::kFailed:
            result->code = kExitImageRefused;
            result->message = name + " cannot be written: " + error;
            break;
    }
    result->ok = false;
}

}  // namespace

int RunDeviceCommand(CommandContext& context) {
    const CliOptions& options = context.options;
    JobSpec jobSpec;
    jobSpec.kind = KindOf(options);
    jobSpec.verifyAfterBurn = !options.noVerify;
    jobSpec.skipIfSame = options.skipIfSame;
    jobSpec.fullCompare = options.fullCompare;
    jobSpec.pause = context.env.pause;

    if (NeedsImage(jobSpec.kind)) {
        CheckedImage image;
        std::string error;
        if (!LoadCheckedImage(*context.env.files, FsPath(options.file), &image, &error)) {
            context.output.Error(error);
            return kExitImageRefused;
        }
        const bool burns = jobSpec.kind != JobKind::kVerify;
        const std::string refusal =
            ImageRefusal(FsPath(options.file), image, options.expectSha256, burns && !options.raw);
        if (!refusal.empty()) {
            context.output.Error(refusal);
            return kExitImageRefused;
        }
        if (burns)
            jobSpec.imageNote = BytesLeftPhrase(image);
        if (burns) {
            for (const std::string& warning : image.warnings)
                context.Warn("warning: " + warning);
        }
        context.output.Image(ImageSummary{FsPath(options.file), image}, false);
        jobSpec.image = image.image;
    }
    if (jobSpec.kind == JobKind::kDump) {
        std::string error;
        if (!CheckDumpTarget(options, context.env.outIsConsole, &error)) {
            context.output.Error(error);
            return kExitUsage;
        }
    }

    std::string error;
    std::unique_ptr<DeviceSource> devices = context.env.devices(options, &error);
    if (!devices) {
        context.output.Error(error);
        return NoDevicesExitCode(options);
    }
    context.Note("devices from " + devices->Description());
    DeviceInventory inventory(devices->Backend());
    const auto probeStart = std::chrono::steady_clock::now();
    const FoundDevices found =
        FindSelectedDevices(context, *devices, inventory, options.command == CliCommand::kWait);
    context.Note("probe " + std::to_string(MillisecondsSince(probeStart)) +
                 " ms (finding and probing the devices)");
    if (!found.found) {
        devices->Persist();
        return found.exitCode;
    }

    std::vector<int> codes;
    std::vector<DeviceTarget> targets;
    std::vector<DeviceIdentity> identities;
    std::vector<ProgressDevice> slots;
    for (const ListedDevice& device : found.devices) {
        const DeviceIdentity identity = IdentityOf(device);
        DeviceTarget target;
        HidOpenError why = HidOpenError::kNone;
        if (!inventory.Open(device, &target, &why)) {
            JobResult failed;
            failed.code = kExitDeviceFailed;
            failed.message = OpenFailure(why, *devices);
            failed.outcome.cause = why == HidOpenError::kGone ? kCauseUnplugged : kCauseOpenFailed;
            context.output.DeviceDone(identity, failed);
            codes.push_back(failed.code);
            continue;
        }
        const std::string lockNote = target.LockNote();
        if (!lockNote.empty())
            context.Note(DeviceLabel(identity) + ": " + lockNote);
        targets.push_back(target);
        identities.push_back(identity);
        slots.push_back(
            ProgressDevice{identity.index, DeviceLabel(identity), WideToUtf8(identity.path)});
    }

    const bool quick = jobSpec.kind == JobKind::kInfo || jobSpec.kind == JobKind::kPresent;
    std::unique_ptr<ProgressDisplay> display = CreateProgressDisplay(
        quick ? ProgressStyle::kNone : context.Progress(), *context.env.err, slots);
    const auto onResult = [&](std::size_t slot, const JobResult& finished) {
        JobResult result = finished;
        if (jobSpec.kind == JobKind::kDump && result.ok)
            SaveDump(context.env, options, &result);
        display->WriteLines([&] {
            context.output.DeviceDone(identities[slot], result);
            if (!result.stages.empty())
                context.Note(DeviceLabel(identities[slot]) + ": " + StagesPhrase(result.stages));
        });
        display->Done(static_cast<int>(slot), result.ok);
        codes.push_back(result.code);
    };
    const auto onInterrupt = [&] {
        display->WriteLines([&] {
            *context.env.err << std::string(
                                    "tarvo-cli: interrupted: each run stops after its "
                                    "current chunk (Ctrl+C again quits at once)\n")
                             << std::flush;
        });
    };
    RunOnDevices(targets, jobSpec, *display, *context.env.interrupt, onResult, onInterrupt);
    display->Clear();
    devices->Persist();
    if (options.selection.all)
        context.Warn(SummaryLine(codes));
    return CombinedExitCode(codes);
}
