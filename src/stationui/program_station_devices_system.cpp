// tarvo-station: the system's HID devices. Its one argument is the station file to open (a
// double-click on a station file gives its path).

#include "station/device_source.h"
#include "stationui/program_station_devices.h"

bool ProgramStationDevices(const std::vector<std::wstring>& args, StationProgram* program,
                           std::wstring* error) {
    if (args.size() > 1 || (!args.empty() && args[0].rfind(L"--", 0) == 0)) {
        *error = L"usage: tarvo-station [STATION_FILE]";
        return false;
    }
    if (!args.empty())
        program->stationPath = args[0];
    program->runner.devices = [](const std::wstring&, std::string* why) {
        return CreateSystemDevices(why);
    };
    program->title = L"Tarvo Station";
    program->lastSettingName = L"station-last.txt";
    return true;
}
