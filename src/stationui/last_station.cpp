#include "stationui/last_station.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <vector>

#include "system/file_system.h"
#include "system/whole_file.h"
#include "text/utf8.h"

namespace {

// A path is shorter than this; a longer setting is not one of ours.
constexpr std::uint64_t kMaxSettingBytes = 4 * 32768;

bool IsWholePath(const std::wstring& path) {
    const bool drive = path.size() > 2 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
    const bool share = path.size() > 2 && path[0] == L'\\' && path[1] == L'\\';
    return drive || share;
}

}  // namespace

std::wstring LastStationSetting::Read() const {
    if (path_.empty())
        return std::wstring();
    std::unique_ptr<ReadableFile> file = PlatformFileSystem().OpenForSharedReading(path_);
    std::uint64_t size = 0;
    if (!file || !file->Size(&size) || size == 0 || size > kMaxSettingBytes)
        return std::wstring();
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!file->Read(reinterpret_cast<std::uint8_t*>(&bytes[0]), bytes.size()))
        return std::wstring();
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r'))
        bytes.pop_back();
    std::wstring path;
    if (bytes.find_first_of("\r\n") != std::string::npos || !DecodeUtf8(bytes, &path) ||
        !IsWholePath(path))
        return std::wstring();
    return path;
}

void LastStationSetting::Remember(const std::wstring& stationPath) const {
    std::string utf8;
    if (path_.empty() || !EncodeUtf8(stationPath, &utf8))
        return;
    utf8 += "\r\n";
    std::string error;
    SaveWholeFile(path_, std::vector<std::uint8_t>(utf8.begin(), utf8.end()), true, &error);
}

std::wstring UserSettingPath(const std::wstring& fileName) {
    // The system's word on the user's local application data, not the environment's: a
    // variable that is unset, empty or relative would put the settings wherever the program
    // was started.
    PWSTR known = nullptr;
    std::wstring folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &known)))
        folder = known;
    ::CoTaskMemFree(known);
    if (!IsWholePath(folder))
        return std::wstring();
    const std::wstring tarvo = folder + L"\\Tarvo";
    if (!::CreateDirectoryW(tarvo.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return std::wstring();
    return tarvo + L"\\" + fileName;
}
