// Any station file: parsing never crashes, and a file that parses is written back so that it
// reads again as the same settings.

#include <cstdint>
#include <string>
#include <vector>

#include "station/station_file.h"

namespace {

bool SameSettings(const StationFile& a, const StationFile& b) {
    return a.image == b.image && a.sha256 == b.sha256 && a.device == b.device && a.mode == b.mode &&
           a.records == b.records && a.sockets == b.sockets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    StationFile file;
    std::vector<std::string> errors;
    if (!ParseStationFile(bytes, &file, &errors)) {
        if (errors.empty())
            __builtin_trap();  // a refusal always says why
        return 0;
    }
    StationFile again;
    std::vector<std::string> againErrors;
    if (!ParseStationFile(StationFileText(file), &again, &againErrors) ||
        !SameSettings(file, again))
        __builtin_trap();
    return 0;
}
