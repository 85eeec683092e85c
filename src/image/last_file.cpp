#include "image/last_file.h"

#include <vector>

#include "image/settings_codec.h"

void LoadLastFile(FileSystem& fileSystem, std::wstring* configPath, std::wstring* filePath) {
    std::wstring directory;
    if (!fileSystem.CurrentDirectory(&directory)) {
        configPath->clear();
        return;
    }
    *configPath = directory + kSettingsFileSuffix;

    const std::unique_ptr<ReadableFile> file = fileSystem.OpenForReading(*configPath);
    std::uint64_t size = 0;
    if (!file || !file->Size(&size)) {
        return;
    }
    std::vector<std::uint8_t> bytes(size < kMaxSettingsBytes ? static_cast<std::size_t>(size)
                                                             : kMaxSettingsBytes);
    if (!bytes.empty() && !file->Read(bytes.data(), bytes.size())) {
        return;
    }
    *filePath = DecodeSettings(bytes.data(), bytes.size());
}

void SaveLastFile(FileSystem& fileSystem, const std::wstring& configPath,
                  const std::wstring& filePath) {
    if (configPath.empty()) {
        return;
    }
    const std::unique_ptr<WritableFile> file = fileSystem.CreateForWriting(configPath);
    if (!file) {
        return;
    }
    const std::vector<std::uint8_t> bytes = EncodeSettings(filePath);
    file->Write(bytes.data(), bytes.size());
}
