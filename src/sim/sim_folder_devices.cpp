#include "sim/sim_folder_devices.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include "device/usb_port.h"
#include "text/utf8.h"

namespace fs = std::filesystem;

namespace {

const char kDefaultConfig[] =
    "# A simulated device. vid/pid in hex; paged=1 models a serial EEPROM with 256-byte\n"
    "# pages; output/feature are the report lengths the device offers (65 or 0).\n"
    "vid=0a12\npid=0001\npaged=0\noutput=65\nfeature=0\n";

// The whole file, or nothing when it cannot be opened.
std::optional<std::string> ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool WriteBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

// The sub-folders of root in name order (a stable enumeration order). Never throws.
std::vector<fs::path> ListDeviceFolders(const fs::path& root) {
    std::vector<fs::path> folders;
    std::error_code error;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (it->is_directory(typeError))
            folders.push_back(it->path());
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

bool ParseNumber(const std::string& value, int base, long* out) {
    try {
        std::size_t used = 0;
        const long number = std::stol(value, &used, base);
        if (used != value.size())
            return false;
        *out = number;
        return true;
    } catch (...) {
        return false;
    }
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A serial number is shown and compared as text: UTF-8 without control characters, as a
// device's string descriptor gives it.
bool ParseSerialNumber(const std::string& text, std::wstring* serial) {
    std::wstring decoded;
    if (!DecodeUtf8(text, &decoded))
        return false;
    const bool printable = std::all_of(decoded.begin(), decoded.end(),
                                       [](wchar_t c) { return c >= 0x20 && c != 0x7F; });
    if (printable)
        *serial = decoded;
    return printable;
}

// "ADDR:VALUE" in hex, e.g. "0100:00".
bool ParseStuckByte(const std::string& item, std::size_t* address, std::uint8_t* value) {
    const auto colon = item.find(':');
    long a = 0;
    long v = 0;
    if (colon == std::string::npos || !ParseNumber(Trim(item.substr(0, colon)), 16, &a) ||
        !ParseNumber(Trim(item.substr(colon + 1)), 16, &v) || a < 0 ||
        a >= static_cast<long>(kSimMemorySize) || v < 0 || v > 0xFF) {
        return false;
    }
    *address = static_cast<std::size_t>(a);
    *value = static_cast<std::uint8_t>(v);
    return true;
}

// The fault keys whose values are not one 16-bit number: stuck
// cells ("ADDR:VALUE,..." in hex), the transfer count after which the device vanishes and
// the time each transfer takes in microseconds.
enum class TextKey { kOther, kRead, kBadValue };

TextKey ParseTextKey(const std::string& key, const std::string& value, SimDeviceConfig* config) {
    if (key == "stuck") {
        std::istringstream items(value);
        std::map<std::size_t, std::uint8_t> stuck;
        for (std::string item; std::getline(items, item, ',');) {
            std::size_t address = 0;
            std::uint8_t byte = 0;
            if (!ParseStuckByte(item, &address, &byte))
                return TextKey::kBadValue;  // the whole line is skipped
            stuck[address] = byte;
        }
        config->stuckBytes = stuck;
        return TextKey::kRead;
    }
    long number = 0;
    if (key == "unplug_after") {
        if (!ParseNumber(value, 10, &number) || number < 0)
            return TextKey::kBadValue;
        config->unplugAfter = number;
        return TextKey::kRead;
    }
    if (key == "latency_us") {
        if (!ParseNumber(value, 10, &number) || number < 0 || number > 1000000)
            return TextKey::kBadValue;
        config->latency = std::chrono::microseconds(number);
        return TextKey::kRead;
    }
    return TextKey::kOther;
}

void AppendRequests(const fs::path& file, const std::vector<HidReport>& requests) {
    std::ofstream log(file, std::ios::binary | std::ios::app);
    for (const HidReport& request : requests) {
        char hex[3];
        for (std::size_t i = 1; i < request.size(); ++i) {
            std::snprintf(hex, sizeof hex, "%02X", request[i]);
            log << hex << (i + 1 < request.size() ? " " : "\n");
        }
    }
}

}  // namespace

SimFolderDevices::SimFolderDevices(SimHidBackend& backend, fs::path root)
    : backend_(backend), root_(std::move(root)) {}

std::vector<std::pair<std::string, std::string>> SimFolderDevices::ParseKeys(
    const std::string& text) {
    std::vector<std::pair<std::string, std::string>> keys;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos)
            continue;
        std::string key = Trim(line.substr(0, equals));
        if (!key.empty())
            keys.emplace_back(std::move(key), Trim(line.substr(equals + 1)));
    }
    return keys;
}

bool SimFolderDevices::IsHostKey(const std::string& key) {
    static const std::set<std::string> kHostKeys = {
        "control_reports", "answer",     "ready", "unanswered",    "answer_delay_ms",
        "answer_pipe",     "report_ids", "open",  "interrupt_out", "control_timeout_ms"};
    return kHostKeys.count(key) != 0;
}

SimDeviceConfig SimFolderDevices::ParseConfig(const std::string& text, const std::wstring& path,
                                              std::vector<std::string>* problems) {
    static const std::set<std::string> kNumberKeys = {"vid",   "pid",     "paged", "output",
                                                      "input", "feature", "busy"};
    const auto problem = [problems](const std::string& line) {
        if (problems != nullptr)
            problems->push_back(line);
    };
    const auto badValue = [&problem](const std::string& key, const std::string& value) {
        problem("cannot read " + key + "='" + value + "'");
    };
    SimDeviceConfig config;
    config.path = path;
    for (const auto& [key, value] : ParseKeys(text)) {
        if (key == "serial") {
            if (!ParseSerialNumber(value, &config.serialNumber))
                badValue(key, value);
            continue;
        }
        if (key == "port") {
            if (IsUsbPort(value))
                config.port = value;
            else
                badValue(key, value);
            continue;
        }
        const TextKey textKey = ParseTextKey(key, value, &config);
        if (textKey == TextKey::kBadValue)
            badValue(key, value);
        if (textKey != TextKey::kOther)
            continue;
        if (IsHostKey(key))
            continue;
        if (kNumberKeys.count(key) == 0) {
            problem("unknown key '" + key + "'");
            continue;
        }
        long number = 0;
        const bool hex = key == "vid" || key == "pid";
        if (!ParseNumber(value, hex ? 16 : 10, &number) || number < 0 || number > 0xFFFF) {
            badValue(key, value);
            continue;
        }
        const auto word = static_cast<std::uint16_t>(number);
        if (key == "vid")
            config.vendorId = word;
        if (key == "pid")
            config.productId = word;
        if (key == "paged")
            config.paged = number != 0;
        if (key == "output")
            config.outputReportLength = word;
        if (key == "input")
            config.inputReportLength = word;
        if (key == "feature")
            config.featureReportLength = word;
        if (key == "busy")
            config.busyPolls = static_cast<int>(number);
    }
    return config;
}

void SimFolderDevices::EnsureDefaultDevice() {
    std::error_code error;
    if (fs::exists(root_, error) || error)
        return;  // not the first start: a user who unplugged every device keeps none
    const fs::path folder = root_ / "device1";
    fs::create_directories(folder, error);
    std::ofstream(folder / "device.cfg", std::ios::binary) << kDefaultConfig;
}

void SimFolderDevices::Plug(const fs::path& folder) {
    const std::wstring name = folder.filename().wstring();
    std::vector<std::string> problems;
    SimDeviceConfig config =
        ParseConfig(ReadFile(folder / "device.cfg").value_or(""), L"\\\\?\\sim#" + name, &problems);
    for (const std::string& problem : problems) {
        configProblems_.push_back(
            ConfigProblem{config.path, (folder / "device.cfg").u8string() + ": " + problem});
    }
    // Every program that works on this folder locks the same device, however it names the
    // folder.
    std::error_code error;
    const fs::path absolute = fs::weakly_canonical(folder, error);
    config.lockAnchor = (error ? folder : absolute).wstring();
    auto device = std::make_shared<SimDevice>(config);

    // A memory file of another size (an image copied in, a truncated file) fills memory
    // from address 0; it is written back in full at the first change, never blanked.
    if (const std::optional<std::string> saved = ReadFile(folder / "memory.bin")) {
        const std::size_t length = std::min(saved->size(), kSimMemorySize);
        device->SetMemory(0, std::vector<std::uint8_t>(saved->begin(), saved->begin() + length));
    } else {
        WriteBytes(folder / "memory.bin", device->Memory());
    }
    backend_.PlugDevice(device);
    plugged_[name] = Plugged{device, folder, device->Memory()};
}

bool SimFolderDevices::Scan() {
    std::set<std::wstring> present;
    bool changed = false;
    for (const fs::path& folder : ListDeviceFolders(root_)) {
        const std::wstring name = folder.filename().wstring();
        present.insert(name);
        if (plugged_.count(name) == 0) {
            Plug(folder);
            changed = true;
        }
    }
    for (auto it = plugged_.begin(); it != plugged_.end();) {
        if (present.count(it->first) != 0) {
            ++it;
            continue;
        }
        backend_.RemoveDevice(it->second.device->Config().path);
        it = plugged_.erase(it);
        changed = true;
    }
    return changed;
}

std::vector<SimFolderDevices::ConfigProblem> SimFolderDevices::TakeConfigProblems() {
    return std::exchange(configProblems_, {});
}

std::vector<SimFolderDevices::FolderDevice> SimFolderDevices::Devices() const {
    std::vector<FolderDevice> devices;
    for (const auto& entry : plugged_)
        devices.push_back(FolderDevice{entry.second.folder, entry.second.device});
    return devices;
}

void SimFolderDevices::Persist() {
    for (auto& [name, plugged] : plugged_) {
        std::vector<std::uint8_t> memory = plugged.device->Memory();
        // A failed write is tried again at the next call.
        if (memory != plugged.savedMemory && WriteBytes(plugged.folder / "memory.bin", memory))
            plugged.savedMemory = std::move(memory);
        const std::vector<HidReport> requests = plugged.device->TakeRequests();
        if (!requests.empty())
            AppendRequests(plugged.folder / "transcript.log", requests);
    }
}
