#pragma once
// tarvo-cli as a library: the whole program over whatever devices, streams and interrupt
// flag it is given, so that tests run it in-process with simulated devices.

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "station/device_source.h"
#include "cli/cli_options.h"
#include "cli/terminal_size.h"
#include "engine/run_context.h"
#include "system/file_system.h"

struct CliEnvironment {
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;
    bool errIsTerminal = false;
    bool outIsTerminal = false;  // a terminal that can redraw the station's board
    bool outColour = false;      // ... where colour is wanted (NO_COLOR unset)
    // The terminal's size, asked at every redraw of the board (it may be resized).
    std::function<TerminalSize()> outSize = [] { return TerminalSize{}; };
    bool outIsConsole = false;  // a terminal of any kind: dump - writes no bytes to it
    // Switches stdout to binary before dump - writes the memory there (Windows: no newline
    // translation).
    std::function<void()> binaryOut = [] {};
    const std::atomic<bool>* interrupt = nullptr;
    // The exit code after an interrupt: 130, or the code of the signal that came instead.
    std::function<int()> interruptedExitCode = [] { return 130; };
    // Whether the interrupt was the user logging off or the system shutting down (Windows).
    std::function<bool()> sessionEnding = [] { return false; };
    FileSystem* files = nullptr;
    // The devices a command works on (the system's, or --sim's folders). Null with *error
    // set when there are none to be had.
    std::function<std::unique_ptr<DeviceSource>(const CliOptions&, std::string* error)> devices;
    PauseFunction pause = SleepPause;  // the burn's settle pauses
    // Takes what a command leaves running as it returns (a station's probes still waiting on
    // devices that do not answer, with the devices they use) and keeps it until the process
    // ends, which ends those threads. Unset: the command waits for them before it returns.
    std::function<void(std::shared_ptr<void>)> keepUntilExit;
};

// args: the arguments after the program name, UTF-8. Returns the exit code.
int RunCli(const std::vector<std::string>& args, CliEnvironment& env);
