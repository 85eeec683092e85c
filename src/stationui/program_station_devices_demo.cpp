// tarvo-station-demo: simulated devices kept as folders, one a device (device.cfg,
// memory.bin, transcript.log). They are the sub-folders of "devices" beside the station
// file, or of the folder given with --sim DIR; a folder moved in is a device plugged in.
//
//   tarvo-station-demo [--sim DIR] [STATION_FILE]

#include "stationui/program_station_devices.h"
#include "stationsim/sim_device_source.h"
#include "system/fs_path.h"

namespace {

std::wstring DevicesBeside(const std::wstring& stationFile) {
    std::wstring whole;
    const std::filesystem::path folder =
        FsPath(AbsolutePath(stationFile)).parent_path() / "devices";
    return DecodeUtf8(folder.u8string(), &whole) ? whole : std::wstring(L"devices");
}

}  // namespace

bool ProgramStationDevices(const std::vector<std::wstring>& args, StationProgram* program,
                           std::wstring* error) {
    std::wstring simFolder;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == L"--sim" && i + 1 < args.size()) {
            simFolder = AbsolutePath(args[++i]);
        } else if (args[i].rfind(L"--", 0) != 0 && program->stationPath.empty()) {
            program->stationPath = args[i];
        } else {
            *error = L"usage: tarvo-station-demo [--sim DIR] [STATION_FILE]";
            return false;
        }
    }
    program->runner.simulated = true;
    program->runner.devices = [simFolder](const std::wstring& stationFile, std::string* why) {
        return CreateSimDevices(simFolder.empty() ? DevicesBeside(stationFile) : simFolder, why);
    };
    program->title = L"Tarvo Station (simulated devices)";
    program->lastSettingName = L"station-demo-last.txt";
    return true;
}
