// Any settings file content: the path read from it writes back as exactly the units that
// were read, and the setting functions agree with the codec.

#include <cstdint>
#include <vector>

#include "image/last_file.h"
#include "system/memory_file_system.h"
#include "image/settings_codec.h"

namespace {

// The units DecodeSettings takes, as bytes, with the zero unit that ends them.
std::vector<std::uint8_t> UnitsRead(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> units(data, data + size);
    if (units.size() % 2 != 0) {
        units.push_back(0);
    }
    for (std::size_t i = 0; i < units.size(); i += 2) {
        if (units[i] == 0 && units[i + 1] == 0) {
            units.resize(i);
            break;
        }
    }
    units.push_back(0);
    units.push_back(0);
    return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::wstring path = DecodeSettings(data, size);
    const std::vector<std::uint8_t> expected = UnitsRead(data, size);
    if (EncodeSettings(path) != expected ||
        DecodeSettings(expected.data(), expected.size()) != path) {
        __builtin_trap();
    }

    MemoryFileSystem files;
    files.PutFile(files.currentDirectory + kSettingsFileSuffix,
                  std::vector<std::uint8_t>(data, data + size));
    std::wstring configPath;
    std::wstring filePath = L"before";
    LoadLastFile(files, &configPath, &filePath);
    if (filePath != path) {
        __builtin_trap();
    }
    SaveLastFile(files, configPath, filePath);
    const MemoryFile* saved = files.Find(configPath);
    if (saved == nullptr || saved->contents != expected) {
        __builtin_trap();
    }
    return 0;
}
