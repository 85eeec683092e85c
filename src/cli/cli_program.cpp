#include "cli/cli_program.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

#include "cli/cli_app.h"
#include "cli/console.h"
#include "cli/interrupt.h"
#include "stationsim/sim_device_source.h"

namespace {

// --sim DIR's folders, else the system's devices.
std::unique_ptr<DeviceSource> ProgramDevices(const CliOptions& options, std::string* error) {
    if (options.simFolder)
        return CreateSimDevices(*options.simFolder, error);
    return CreateSystemDevices(error);
}

// Colour on a terminal unless NO_COLOR is set to anything (no-color.org).
bool ColourWanted() {
    const char* noColour = std::getenv("NO_COLOR");
    return noColour == nullptr || *noColour == '\0';
}

}  // namespace

int RunCliProgram(const std::vector<std::string>& args) {
    PrepareConsole();
    InstallInterruptHandler();
    CliEnvironment env;
    env.out = &std::cout;
    env.err = &std::cerr;
    env.errIsTerminal = StderrIsTerminal();
    env.outIsTerminal = StdoutIsTerminal();
    env.outColour = env.outIsTerminal && ColourWanted();
    env.outSize = StdoutSize;
    env.outIsConsole = StdoutIsConsole();
    env.binaryOut = [] {
        std::cout.flush();
        SetStdoutBinary();
    };
    env.interrupt = &InterruptFlag();
    env.interruptedExitCode = InterruptExitCode;
    env.sessionEnding = SessionEnding;
    env.files = &PlatformFileSystem();
    env.devices = ProgramDevices;
    env.keepUntilExit = [](std::shared_ptr<void> left) {
        // Never destroyed: the exit ends the threads that still use it.
        static auto* kept = new std::vector<std::shared_ptr<void>>();
        kept->push_back(std::move(left));
    };
    const int exitCode = RunCli(args, env);
    std::cout.flush();
    RestoreConsole();
    ProgramFinished(exitCode);
    return exitCode;
}
