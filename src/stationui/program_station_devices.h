#pragma once
// Where the station program's devices come from, and what its command line says. Each
// executable links one definition: tarvo-station the system's HID devices, the demo
// simulated devices kept as folders.

#include <string>
#include <vector>

#include "stationui/station_runner.h"

struct StationProgram {
    std::wstring stationPath;  // the station file named on the command line; empty: none
    RunnerSetup runner;
    std::wstring title;            // the window's title
    std::wstring lastSettingName;  // the file under %LOCALAPPDATA%\Tarvo for the last station
};

// From the command line's arguments (the program's name left out). False with *error when
// they cannot be used.
bool ProgramStationDevices(const std::vector<std::wstring>& args, StationProgram* program,
                           std::wstring* error);
