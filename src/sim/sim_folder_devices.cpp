#include "sim/sim_folder_devices.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include "device/usb_port.h"
#include "system/whole_file.h"
#include "text/utf8.h"

namespace fs = std::filesystem;

namespace {

// The kernel's control time-out (USB_CTRL_GET_TIMEOUT): what a transfer to a device that does
// not respond costs before it fails.
constexpr int kControlTimeoutMs = 5000;

// Keys left out here keep the defaults of SimDeviceConfig, so the input report length stays 65.
// The explanatory lines contain '=' themselves ("paged=1"), so without the leading '#' ParseKeys
// would take them for settings.
const char kDefaultConfig[] =
    "# A simulated device. vid/pid in hex; paged=1 models a serial EEPROM with 256-byte\n"
    "# pages; output/feature are the report lengths the device offers (65 or 0).\n"
    "vid=0a12\npid=0001\npaged=0\noutput=65\nfeature=0\n";

// Replaces the whole content of the file; true only when opening, writing and closing all
// succeeded.
bool WriteBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write that fails only at that point, such as on a full
    // disk, still shows in fail() below.
    out.close();
    return !out.fail();
}

// The sub-folders of root in name order (a stable enumeration order). Never throws.
std::vector<fs::path> ListDeviceFolders(const fs::path& root) {
    std::vector<fs::path> folders;
    std::error_code error;
    // The error_code overloads keep the loop from throwing on a file system error. A root that is
    // missing or cannot be opened gives an empty list, which Scan treats as every device being
    // unplugged.
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        // Kept apart from error so that one entry whose type cannot be read is skipped without
        // ending the walk.
        std::error_code typeError;
        if (it->is_directory(typeError))
            folders.push_back(it->path());
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

// Reads the whole of value as a number in the given base; *out is written only on success. A sign
// is accepted, and so is a 0x prefix in base 16, so callers check the range themselves.
bool ParseNumber(const std::string& value, int base, long* out) {
    try {
        std::size_t used = 0;
        const long number = std::stol(value, &used, base);
        // stol stops at the first character it cannot use: "65x" in base 10 gives 65 with used ==
        // 2, which is not the size 3, so it is refused.
        if (used != value.size())
            return false;
        *out = number;
        return true;
    } catch (...) {
        // stol throws on text without digits, the empty string included, and on a number too large
        // for long; both count as unreadable.
        return false;
    }
}

// Strips '\r' as well, because getline leaves it at the end of each line of a file with Windows
// line ends. Text of blanks alone gives an empty string.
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
    // *serial is assigned only when the whole text passes, so a refused value leaves the earlier
    // serial number in place.
    if (printable)
        *serial = decoded;
    return printable;
}

// "ADDR:VALUE" in hex, e.g. "0100:00".
bool ParseStuckByte(const std::string& item, std::size_t* address, std::uint8_t* value) {
    const auto colon = item.find(':');
    long a = 0;
    long v = 0;
    // Splits at the first colon: "0100:00" gives address 256 and value 0. With a second colon, as
    // in "1:2:3", the value part "2:3" is not a number and the item is refused. The outputs are
    // written only after both parts are in range.
    if (colon == std::string::npos || !ParseNumber(Trim(item.substr(0, colon)), 16, &a) ||
        !ParseNumber(Trim(item.substr(colon + 1)), 16, &v) || a < 0 ||
        a >= static_cast<long>(kSimMemorySize) || v < 0 || v > 0xFF) {
        return false;
    }
    *address = static_cast<std::size_t>(a);
    *value = static_cast<std::uint8_t>(v);
    return true;
}

// "1d, 29" -> {0x1D, 0x29}: command codes in hex.
bool ParseCommandList(const std::string& value, std::vector<std::uint8_t>* commands) {
    std::istringstream items(value);
    std::vector<std::uint8_t> codes;
    for (std::string item; std::getline(items, item, ',');) {
        long code = 0;
        // An empty item, as in "1d,,29", fails here and refuses the whole list, with *commands
        // unchanged. A trailing comma is harmless, since getline yields no item after it.
        if (!ParseNumber(Trim(item), 16, &code) || code < 0 || code > 0xFF)
            return false;
        codes.push_back(static_cast<std::uint8_t>(code));
    }
    *commands = codes;
    // An empty value yields no codes; *commands is then cleared and the caller still reports the
    // key.
    return !codes.empty();
}

// A key whose value is one number: its base and the range a device can have.
struct NumberKey {
    const char* key;
    int base;
    long low;
    long high;
};

// ParseConfig looks a key up here and checks the range before TakeNumber stores it. A new key
// needs an entry here and a branch in TakeNumber; with the entry alone its value is checked and
// then dropped. The upper limits fit a 32-bit long.
const NumberKey kNumberKeys[] = {
    {"vid", 16, 0, 0xFFFF},
    {"pid", 16, 0, 0xFFFF},
    {"paged", 10, 0, 0xFFFF},
    {"output", 10, 0, 0xFFFF},
    {"input", 10, 0, 0xFFFF},
    {"feature", 10, 0, 0xFFFF},
    {"busy", 10, 0, 0xFFFF},
    {"unplug_after", 10, 0, 0x7FFFFFFF},
    {"latency_us", 10, 0, 1000000},
    {"answer_delay_ms", 10, 0, 60000},
    {"control_timeout_ms", 10, 0, 60000},
    {"report_ids", 10, 0, 255},
    {"control_reports", 10, 0, 1},
    {"interrupt_out", 10, 0, 1},
};

// A key whose value is one word: the words it takes (a missing key is the usual device).
struct WordKey {
    const char* key;
    const char* words;  // as the message lists them
};

// The words are both the accepted values and the text of the problem message. A new word also
// needs handling in ParseConfig, as this table only decides whether it is accepted.
const WordKey kWordKeys[] = {
    {"answer", "never, garbage"},
    {"ready", "never"},
    {"answer_pipe", "control"},
    {"open", "denied"},
};

// words: "never, garbage".
bool IsOneOf(const std::string& value, const std::string& words) {
    // Compares whole words after trimming the blank that follows each comma, so "nev" or an empty
    // value matches nothing.
    std::istringstream items(words);
    for (std::string item; std::getline(items, item, ',');) {
        if (Trim(item) == value)
            return true;
    }
    return false;
}

// Gives limits in the base the user types them in: "0 to ffff in hex" for vid, "0 to 255" for
// report_ids.
std::string RangeText(const NumberKey& key) {
    std::ostringstream text;
    if (key.base == 16)
        text << std::hex << key.low << " to " << key.high << " in hex";
    else
        text << key.low << " to " << key.high;
    return text.str();
}

// REQUIRES: number already lies within key's range. The narrowing casts rely on that, as no check
// is made here.
void TakeNumber(const NumberKey& key, long number, SimDeviceConfig* config) {
    const std::string name = key.key;
    // Cut to 16 bits, so it may serve only keys whose upper limit is 0xFFFF; latency_us and the
    // other wide ones use number itself.
    const auto word = static_cast<std::uint16_t>(number);
    if (name == "vid")
        config->vendorId = word;
    else if (name == "pid")
        config->productId = word;
    else if (name == "paged")
        config->paged = number != 0;
    else if (name == "output")
        config->outputReportLength = word;
    else if (name == "input")
        config->inputReportLength = word;
    else if (name == "feature")
        config->featureReportLength = word;
    else if (name == "busy")
        config->busyPolls = static_cast<int>(number);
    else if (name == "unplug_after")
        config->unplugAfter = number;
    else if (name == "latency_us")
        config->latency = std::chrono::microseconds(number);
    else if (name == "answer_delay_ms")
        config->answerDelay = std::chrono::milliseconds(number);
    else if (name == "control_timeout_ms")
        config->unansweredTime = std::chrono::milliseconds(number);
    else if (name == "report_ids")
        config->reportId = static_cast<std::uint8_t>(number);
    // control_reports, interrupt_out: how the system's HID stack carries the reports; a
    // program sees the same device through it, so the simulator only checks them.
}

void AppendRequests(const fs::path& file, const std::vector<HidReport>& requests) {
    std::ofstream log(file, std::ios::binary | std::ios::app);
    for (const HidReport& request : requests) {
        // Two hex digits and the terminating zero.
        char hex[3];
        // Starts at 1 because byte 0 is the report ID, not part of the request's data. Each
        // request becomes one line: a blank follows every byte but the last, which gets the line
        // end.
        for (std::size_t i = 1; i < request.size(); ++i) {
            std::snprintf(hex, sizeof hex, "%02X", request[i]);
            log << hex << (i + 1 < request.size() ? " " : "\n");
        }
    }
}

}  // namespace

SimFolderDevices::SimFolderDevices(SimHidBackend& backend, fs::path root)
    : backend_(backend), root_(std::move(root)) {}

// Returns the key and value pairs in file order, duplicates included, so a later line can override
// an earlier one.
std::vector<std::pair<std::string, std::string>> SimFolderDevices::ParseKeys(
    const std::string& text) {
    std::vector<std::pair<std::string, std::string>> keys;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        // '#' marks a comment only as the very first character; further along the line it belongs
        // to the key or the value.
        if (line.empty() || line[0] == '#' || equals == std::string::npos)
            continue;
        std::string key = Trim(line.substr(0, equals));
        if (!key.empty())
            keys.emplace_back(std::move(key), Trim(line.substr(equals + 1)));
    }
    return keys;
}

// Builds a configuration from any text without giving up: a bad line adds a problem and leaves its
// setting as it was, and the remaining lines still count. problems may be null when the caller
// does not want the messages.
SimDeviceConfig SimFolderDevices::ParseConfig(const std::string& text, const std::wstring& path,
                                              std::vector<std::string>* problems) {
    const auto problem = [problems](const std::string& line) {
        if (problems != nullptr)
            problems->push_back(line);
    };
    SimDeviceConfig config;
    config.path = path;
    // A device that does not answer costs what the kernel's control time-out costs.
    config.unansweredTime = std::chrono::milliseconds(kControlTimeoutMs);
    for (const auto& [key, value] : ParseKeys(text)) {
        const std::string quoted = key + "='" + value + "'";
        if (key == "serial") {
            if (!ParseSerialNumber(value, &config.serialNumber))
                problem("cannot read " + quoted + " (text without control characters)");
        } else if (key == "port") {
            if (IsUsbPort(value))
                config.port = value;
            else
                problem("cannot read " + quoted + " (a USB port such as 1-2.3)");
        } else if (key == "stuck") {
            // Collected in a separate map and stored only if every item parses, so one bad item
            // discards the whole line and not just itself. A repeated address keeps its last
            // value.
            std::istringstream items(value);
            std::map<std::size_t, std::uint8_t> stuck;
            bool read = true;
            for (std::string item; read && std::getline(items, item, ',');) {
                std::size_t address = 0;
                std::uint8_t byte = 0;
                read = ParseStuckByte(item, &address, &byte);
                stuck[address] = byte;
            }
            if (read)
                config.stuckBytes = stuck;
            else
                problem("cannot read " + quoted + " (ADDRESS:VALUE in hex, 0 to 7fff : 0 to ff)");
        } else if (key == "unanswered") {
            if (!ParseCommandList(value, &config.unansweredCommands))
                problem("cannot read " + quoted + " (command codes in hex, e.g. 1d,29)");
        } else if (const auto number =
                       std::find_if(std::begin(kNumberKeys), std::end(kNumberKeys),
                                    [&key = key](const NumberKey& k) { return key == k.key; });
                   number != std::end(kNumberKeys)) {
            long read = 0;
            // Two messages tell apart text that is no number and a number outside the range:
            // vid=xyz is unreadable, vid=12345 is above ffff.
            if (!ParseNumber(value, number->base, &read))
                problem("cannot read " + quoted + " (a number from " + RangeText(*number) + ")");
            else if (read < number->low || read > number->high)
                problem(quoted + " is out of range (" + RangeText(*number) + ")");
            else
                TakeNumber(*number, read, &config);
        } else if (const auto word =
                       std::find_if(std::begin(kWordKeys), std::end(kWordKeys),
                                    [&key = key](const WordKey& k) { return key == k.key; });
                   word != std::end(kWordKeys)) {
            if (!IsOneOf(value, word->words)) {
                problem("cannot read " + quoted + " (" + word->words + ")");
            } else if (key == "answer") {
                // Both flags are set each time, so with two answer lines the last one wins and the
                // faults never combine.
                config.neverAnswer = value == "never";
                config.garbageAnswers = value == "garbage";
            } else if (key == "ready") {
                config.neverReady = true;
            } else if (key == "open") {
                config.openDenied = true;
            }
            // answer_pipe=control: the answer comes over the control pipe (GET_REPORT),
            // which is how a program asks for it here.
        } else {
            problem("unknown key '" + key + "'");
        }
    }
    return config;
}

void SimFolderDevices::EnsureDefaultDevice() {
    std::error_code error;
    // If it cannot be determined whether the root exists, nothing is created either.
    if (fs::exists(root_, error) || error)
        return;  // not the first start: a user who unplugged every device keeps none
    const fs::path folder = root_ / "device1";
    // Creates the root along with device1. The device itself appears only when Scan next finds the
    // folder.
    fs::create_directories(folder, error);
    std::ofstream(folder / "device.cfg", std::ios::binary) << kDefaultConfig;
}

void SimFolderDevices::Plug(const fs::path& folder) {
    const std::wstring name = folder.filename().wstring();
    std::vector<std::string> problems;
    SimDeviceConfig config = ParseConfig(ReadWholeFile(folder / "device.cfg").value_or(""),
                                         L"\\\\?\\sim#" + name, &problems);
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

    // The memory file is the device's memory for every program that uses the folder: each
    // read of memory reads it and each write goes through to it, so two programs on one
    // device see each other's writes. A shorter file (an image copied in) is memory from
    // address 0, filled out at the first write, never blanked.
    std::error_code missing;
    if (!fs::exists(folder / "memory.bin", missing))
        WriteBytes(folder / "memory.bin", device->Memory());
    device->SetMemoryStore(std::make_shared<SimMemoryFile>(folder / "memory.bin", kSimMemorySize));
    backend_.PlugDevice(device);
    plugged_[name] = Plugged{device, folder};
}

// Returns whether a device was added or removed. Devices are matched by folder name alone, so an
// edited device.cfg has no effect while its device stays plugged; the folder must be absent during
// one scan and present in a later one to be read again.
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
        // The path comes from the entry, so the backend has to be told before erase destroys it;
        // erase then returns the next valid iterator.
        backend_.RemoveDevice(it->second.device->Config().path);
        it = plugged_.erase(it);
        changed = true;
    }
    return changed;
}

std::vector<SimFolderDevices::ConfigProblem> SimFolderDevices::TakeConfigProblems() {
    // Hands over the list and leaves an empty one, so each problem is delivered once.
    return std::exchange(configProblems_, {});
}

// A snapshot of what is plugged now; a later Scan does not alter a list already returned.
std::vector<SimFolderDevices::FolderDevice> SimFolderDevices::Devices() const {
    std::vector<FolderDevice> devices;
    for (const auto& entry : plugged_)
        devices.push_back(FolderDevice{entry.second.folder, entry.second.device});
    return devices;
}

void SimFolderDevices::Persist() {
    for (auto& [name, plugged] : plugged_) {
        // Taking the requests empties the device's transcript, so repeated calls append each
        // request once. Recorded answers are dropped with it and do not reach the log.
        const std::vector<HidReport> requests = plugged.device->TakeRequests();
        if (!requests.empty())
            AppendRequests(plugged.folder / "transcript.log", requests);
    }
}
