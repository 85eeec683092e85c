#pragma once
// Ctrl+C: SIGINT on Linux, the console control handler on Windows. The first one sets the
// flag, which every run checks after each chunk; a second one ends the process at once.

#include <atomic>

// Installs the handler; the flag it sets is the one InterruptFlag() returns.
void InstallInterruptHandler();
const std::atomic<bool>& InterruptFlag();
