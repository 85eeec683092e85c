#include "device_folders.h"
#include "window_probe.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <sstream>

#include "device/hid_backend_win32.h"

namespace {

constexpr auto kPlugTimeout = std::chrono::seconds(20);

// A Unix path of the host as Wine's drive Z: shows it.
std::wstring FromUnixPath(const char* unixPath) {
    std::wstring path = L"Z:";
    for (const char* c = unixPath; *c != '\0'; ++c)
        path += *c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*c));
    return path;
}

std::string ReadFile(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::wstring& path, const std::string& bytes) {
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// "vid" or "pid" of a device.cfg text, with the host's defaults.
std::wstring ConfigId(const std::string& config, const std::string& key) {
    std::istringstream lines(config);
    std::string line;
    std::string value = key == "vid" ? "0a12" : "0001";
    while (std::getline(lines, line)) {
        if (line.rfind(key + "=", 0) == 0)
            value = line.substr(key.size() + 1);
    }
    std::wstring id(4 - std::min<std::size_t>(4, value.size()), L'0');
    for (char c : value)
        id += static_cast<wchar_t>(std::towlower(static_cast<unsigned char>(c)));
    return id;
}

std::wstring Lower(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return text;
}

}  // namespace

std::wstring DeviceFolders::Root() {
    const char* root = std::getenv("TARVO_DEVICEHOST_DEVICES");
    return root == nullptr ? std::wstring() : FromUnixPath(root);
}

DeviceFolders::DeviceFolders()
    : root_(Root()), aside_(root_ + L".aside"), hid_(CreateWin32HidBackend(nullptr)) {
    ::CreateDirectoryW(aside_.c_str(), nullptr);
}

DeviceFolders::~DeviceFolders() {
    for (const Device& device : devices_) {
        if (device.plugged)
            Unplug(device.name);
    }
    for (const Device& device : devices_) {
        const std::wstring folder = aside_ + L"\\" + device.name;
        for (const wchar_t* file : {L"device.cfg", L"memory.bin", L"transcript.log"})
            ::DeleteFileW((folder + L"\\" + file).c_str());
        ::RemoveDirectoryW(folder.c_str());
    }
}

bool DeviceFolders::Plug(const std::wstring& name, const std::string& config,
                         const std::vector<std::uint8_t>& memory) {
    const std::wstring folder = aside_ + L"\\" + name;
    ::CreateDirectoryW(folder.c_str(), nullptr);
    WriteFile(folder + L"\\device.cfg", config);
    if (!memory.empty())
        WriteFile(folder + L"\\memory.bin", std::string(memory.begin(), memory.end()));
    devices_.push_back(Device{name, config, false});
    return Replug(name);
}

bool DeviceFolders::Replug(const std::wstring& name) {
    Device* device = Find(name);
    if (device == nullptr || device->plugged)
        return false;
    const int listed = Listed(name);
    if (!::MoveFileW((aside_ + L"\\" + name).c_str(), (root_ + L"\\" + name).c_str()))
        return false;
    device->plugged = true;
    return WaitForListed(name, listed + 1);
}

bool DeviceFolders::Unplug(const std::wstring& name) {
    Device* device = Find(name);
    if (device == nullptr || !device->plugged)
        return false;
    const int listed = Listed(name);
    if (!::MoveFileW((root_ + L"\\" + name).c_str(), (aside_ + L"\\" + name).c_str()))
        return false;
    device->plugged = false;
    return WaitForListed(name, listed - 1);
}

std::vector<std::uint8_t> DeviceFolders::Memory(const std::wstring& name) const {
    const std::string bytes = ReadFile(Folder(name) + L"\\memory.bin");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

bool DeviceFolders::WriteMemory(const std::wstring& name,
                                const std::vector<std::uint8_t>& memory) const {
    return WriteFile(Folder(name) + L"\\memory.bin", std::string(memory.begin(), memory.end()));
}

std::string DeviceFolders::TranscriptTail(const std::wstring& name, std::size_t lines) const {
    const std::string text = ReadFile(Folder(name) + L"\\transcript.log");
    std::size_t start = text.size();
    for (std::size_t seen = 0; start > 0 && seen <= lines;) {
        if (text[--start] == '\n')
            ++seen;
    }
    return text.substr(start == 0 ? 0 : start + 1);
}

int DeviceFolders::Handles(const std::wstring& name) const {
    const Device* device = Find(name);
    if (device == nullptr)
        return -1;
    if (device->plugged) {
        const std::string text = ReadFile(Folder(name) + L"\\handles");
        return text.empty() ? -1 : std::atoi(text.c_str());
    }
    // The host's count for the device's removed nodes: lines "NAME COUNT".
    std::string narrow;
    for (wchar_t c : name)
        narrow += static_cast<char>(c);  // folder names of the tests are ASCII
    std::istringstream lines(ReadFile(root_ + L"\\unplugged"));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t space = line.rfind(' ');
        if (space != std::string::npos && line.substr(0, space) == narrow)
            return std::atoi(line.c_str() + space + 1);
    }
    return -1;
}

int DeviceFolders::Listed(const std::wstring& name) const {
    const Device* device = Find(name);
    if (device == nullptr)
        return 0;
    const std::wstring ids =
        L"vid_" + ConfigId(device->config, "vid") + L"&pid_" + ConfigId(device->config, "pid");
    int count = 0;
    for (const std::wstring& path : hid_->ListInterfaces())
        count += Lower(path).find(ids) != std::wstring::npos;
    return count;
}

std::wstring DeviceFolders::Folder(const std::wstring& name) const {
    const Device* device = Find(name);
    return (device != nullptr && device->plugged ? root_ : aside_) + L"\\" + name;
}

DeviceFolders::Device* DeviceFolders::Find(const std::wstring& name) {
    for (Device& device : devices_) {
        if (device.name == name)
            return &device;
    }
    return nullptr;
}

const DeviceFolders::Device* DeviceFolders::Find(const std::wstring& name) const {
    return const_cast<DeviceFolders*>(this)->Find(name);
}

bool DeviceFolders::WaitForListed(const std::wstring& name, int count) {
    return WaitUntil([&] { return Listed(name) == count; }, kPlugTimeout, 50);
}
