// send: the station's sender over a records file of any face, to catch up a station that ran
// without a collector or to send a file no station follows; the same state file as the
// station's own sender, so the two never send one file at once.

#include <filesystem>
#include <system_error>
#include <thread>

#include "cli/command_context.h"
#include "cli/exit_codes.h"
#include "cli/sending_tls.h"
#include "station/record_sender.h"
#include "station/sending_view.h"
#include "system/fs_path.h"
#include "system/host_name.h"
#include "system/iso_time.h"
#include "text/utf8.h"

namespace {

constexpr auto kLook = std::chrono::milliseconds(100);
// At an interrupt, what is on its way is finished for this long at most.
constexpr auto kDrainAtInterrupt = std::chrono::seconds(2);

std::string Records(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " record" : " records");
}

}  // namespace

int RunSendCommand(const CliOptions& options, CliEnvironment& env) {
    const std::string file = WideToUtf8(options.file);
    std::error_code code;
    if (!std::filesystem::is_regular_file(FsPath(options.file), code)) {
        *env.err << "tarvo-cli: error: send: " << file << " is no records file"
                 << (std::filesystem::exists(FsPath(options.file), code) ? "" : " (missing)")
                 << "\n";
        return kExitImageRefused;
    }
    SenderSettings settings;
    settings.recordsPath = FsPath(options.file);
    std::string checked;  // the command line was checked already
    ParseCollectorAddress(*options.collector, &settings.collector, &checked);
    settings.host = HostName();
    settings.follow = options.follow;
    settings.tls = SendingTls(options);
    RecordSender sender(settings);
    sender.Start();
    SendingEvents events;
    const auto say = [&] {
        const std::string line = events.Next(sender.Status(), env.files);
        if (!line.empty())
            *env.err << IsoUtc(std::chrono::system_clock::now()) << ' ' << line << std::endl;
    };
    bool interrupted = false;
    while (!sender.WaitEnded(std::chrono::steady_clock::now() + kLook)) {
        say();
        if (env.interrupt != nullptr && *env.interrupt) {
            interrupted = true;
            break;
        }
    }
    sender.Stop(interrupted ? kDrainAtInterrupt : std::chrono::milliseconds(0));
    const SenderStatus status = sender.Status();
    const std::string to = CollectorAddressText(settings.collector);
    if (status.allSentAtEnd) {
        *env.out << "sent " << Records(status.sent) << " to " << to << "; all of " << file
                 << " is sent\n";
    } else {
        *env.out << "sent " << Records(status.sent) << " to " << to << "; "
                 << Records(status.waiting) << " of " << file << " still waiting"
                 << (status.problem.empty() ? "" : ": " + status.problem) << "\n";
    }
    if (interrupted)
        return env.interruptedExitCode();
    return status.allSentAtEnd ? kExitOk : kExitDeviceFailed;
}
