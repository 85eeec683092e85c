#include "cli/cli_app.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "cli/arguments.h"
#include "cli/command_context.h"
#include "cli/exit_codes.h"

namespace {

std::unique_ptr<CommandOutput> CreateOutput(OutputStreams streams, bool json, bool jsonLines,
                                            const std::string& command, bool quiet,
                                            std::chrono::system_clock::time_point start) {
    if (jsonLines)
        return CreateJsonLinesOutput(streams, command, start);
    if (json)
        return CreateJsonOutput(streams, command, start);
    return CreateTextOutput(streams, quiet);
}

// Output that did not reach stdout (a full disk, a reader gone) fails the command: its exit
// code must not claim a success whose record is lost. dump - says so itself (ownsStdout).
int CheckStdout(CliEnvironment& env, int exitCode, bool ownsStdout) {
    errno = 0;
    env.out->flush();
    if (!env.out->fail() || ownsStdout)
        return exitCode;
    const int why = errno;
    *env.err << "tarvo-cli: error: stdout could not be written (" +
                    (why != 0 ? std::string(std::strerror(why))
                              : std::string("a full disk, or its reader went away")) +
                    "); what it holds is incomplete\n"
             << std::flush;
    // After a signal the code keeps saying which one ended the command.
    return exitCode > 128 ? exitCode : kExitImageRefused;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, CliEnvironment& env) {
    const auto start = std::chrono::system_clock::now();
    const ParsedArguments parsed = ParseArguments(args);
    const OutputStreams streams{env.out, env.err};
    if (!parsed.run) {
        *env.out << parsed.help << std::flush;
        if (parsed.exitCode != kExitOk) {
            std::unique_ptr<CommandOutput> output = CreateOutput(
                streams, parsed.jsonAsked, parsed.jsonLinesAsked, parsed.command, false, start);
            output->Error(parsed.error);
            output->Finish(parsed.exitCode);
        }
        return CheckStdout(env, parsed.exitCode, false);
    }
    const CliOptions& options = parsed.options;
    if (options.command == CliCommand::kReport)
        return RunReportCommand(options, env);
    if (options.command == CliCommand::kSend)
        return RunSendCommand(options, env);
    // dump - writes the memory to stdout: the report goes to stderr.
    const OutputStreams reportStreams =
        DumpsToStdout(options) ? OutputStreams{env.err, env.err} : streams;
    std::unique_ptr<CommandOutput> output =
        CreateOutput(reportStreams, options.json, options.jsonLines, CommandName(options.command),
                     options.quiet, start);
    CommandContext context{options, env, *output};
    int exitCode = kExitOk;
    switch (options.command) {
        case CliCommand::kList:
            exitCode = RunListCommand(context);
            break;
        case CliCommand::kImageInfo:
            exitCode = RunImageInfoCommand(context);
            break;
        case CliCommand::kStation:
            exitCode = RunStationCommand(context);
            break;
        default:
            exitCode = RunDeviceCommand(context);
            break;
    }
    // The quick commands have no chunks to stop after: an interrupt that came while they ran
    // still tells the caller that they were interrupted.
    const bool quick =
        options.command == CliCommand::kList || options.command == CliCommand::kInfo ||
        options.command == CliCommand::kImageInfo || options.command == CliCommand::kWait;
    if (quick && exitCode != kExitUsage && context.Interrupted())
        exitCode = kExitInterrupted;
    if (exitCode == kExitInterrupted)
        exitCode = env.interruptedExitCode();
    output->Finish(exitCode);
    return CheckStdout(env, exitCode, DumpsToStdout(options));
}
