#include "devicehost_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

}  // namespace

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

fs::path DeviceHostFolders::Root() {
    const char* root = std::getenv("TARVO_DEVICEHOST_DEVICES");
    return root != nullptr ? fs::path(root) : fs::path();
}

DeviceHostFolders::DeviceHostFolders()
    : root_(Root()),
      aside_(root_.parent_path() /
             (root_.filename().string() + ".aside-" + std::to_string(getpid()))) {
    std::error_code error;
    fs::create_directories(aside_, error);
}

DeviceHostFolders::~DeviceHostFolders() {
    for (const std::string& name : std::vector<std::string>(plugged_))
        Unplug(name);
    std::error_code error;
    fs::remove_all(aside_, error);
}

std::string DeviceHostFolders::Plug(const std::string& name, const std::string& config,
                                    const std::vector<std::uint8_t>& memory) {
    const fs::path prepared = aside_ / name;
    std::error_code error;
    fs::remove_all(prepared, error);
    fs::create_directories(prepared, error);
    std::ofstream(prepared / "device.cfg", std::ios::binary) << config;
    if (!memory.empty()) {
        std::ofstream(prepared / "memory.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(memory.data()),
                   static_cast<std::streamsize>(memory.size()));
    }
    return Replug(name);
}

std::string DeviceHostFolders::Replug(const std::string& name) {
    const fs::path folder = aside_ / name;
    std::error_code error;
    // Left from an earlier plug-in; the host writes them anew once the node is ready.
    fs::remove(folder / "node", error);
    fs::remove(folder / "handles", error);
    fs::rename(folder, Folder(name), error);
    if (error)
        return {};
    plugged_.push_back(name);
    return WaitForNode(name);
}

bool DeviceHostFolders::Unplug(const std::string& name, bool keep) {
    const std::string node = Node(name);
    const fs::path aside = aside_ / name;
    std::error_code error;
    fs::remove_all(aside, error);
    fs::rename(Folder(name), aside, error);
    plugged_.erase(std::remove(plugged_.begin(), plugged_.end(), name), plugged_.end());
    if (!keep)
        fs::remove_all(aside, error);
    // Inside the testbed the node is gone once the host removed the device.
    return node.empty() || WaitUntil([&] { return access(node.c_str(), F_OK) != 0; });
}

fs::path DeviceHostFolders::Folder(const std::string& name) const {
    return root_ / name;
}

std::string DeviceHostFolders::Node(const std::string& name) const {
    return FirstLine(ReadText(Folder(name) / "node"));
}

int DeviceHostFolders::Handles(const std::string& name) const {
    if (std::find(plugged_.begin(), plugged_.end(), name) != plugged_.end()) {
        const std::string text = FirstLine(ReadText(Folder(name) / "handles"));
        return text.empty() ? -1 : std::atoi(text.c_str());
    }
    std::istringstream lines(ReadText(root_ / "unplugged"));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t space = line.rfind(' ');
        if (space != std::string::npos && line.substr(0, space) == name)
            return std::atoi(line.c_str() + space + 1);
    }
    return -1;
}

bool DeviceHostFolders::WaitForHandles(const std::string& name, int count) const {
    return WaitUntil([&] { return Handles(name) == count; });
}

std::vector<std::uint8_t> DeviceHostFolders::Memory(const std::string& name) const {
    const std::string bytes = ReadText(Folder(name) / "memory.bin");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::vector<std::string> DeviceHostFolders::Transcript(const std::string& name) const {
    std::istringstream text(ReadText(Folder(name) / "transcript.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

std::string DeviceHostFolders::WaitForNode(const std::string& name) {
    std::string node;
    WaitUntil([&] { return !(node = Node(name)).empty(); });
    return node;
}
