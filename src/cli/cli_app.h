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
#include "image/file_system.h"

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
    FileSystem* files = nullptr;
    // The devices a command works on (the system's, or --sim's folders). Null with *error
    // set when there are none to be had.
    std::function<std::unique_ptr<DeviceSource>(const CliOptions&, std::string* error)> devices;
    PauseFunction pause = SleepPause;  // the burn's settle pauses
};

// args: the arguments after the program name, UTF-8. Returns the exit code.
int RunCli(const std::vector<std::string>& args, CliEnvironment& env);
