#pragma once
// Ctrl+C: SIGINT on Linux, the console control handler on Windows; on Linux SIGTERM and
// SIGHUP (timeout, systemd, a dropped ssh session) alike, on Windows closing the console,
// logging off and shutting down (which hold the process open until ProgramFinished). The first one
// sets the flag, which every run checks after each chunk; a second one ends the process at once. A
// closed stdout or stderr (SIGPIPE) never ends the process: the runs go on and their exit code
// counts.

#include <atomic>

// Installs the handlers; the flag they set is the one InterruptFlag() returns.
void InstallInterruptHandler();
const std::atomic<bool>& InterruptFlag();
// The exit code of an interrupted program: 130 (Ctrl+C, SIGINT), 143 (SIGTERM) or 129
// (SIGHUP), after the first signal that came.
int InterruptExitCode();
// Whether the interrupt was Windows logging the user off or shutting down (never on Linux).
bool SessionEnding();
// The program has done its work and written its output; it exits with exitCode. A handler
// that holds the process open until then (Windows) lets it end.
void ProgramFinished(int exitCode);
