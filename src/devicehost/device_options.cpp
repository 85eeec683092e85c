#include "devicehost/device_options.h"

#include <climits>
#include <sstream>

#include "sim/sim_device.h"
#include "sim/sim_folder_devices.h"

namespace {

// "1d, 29" -> {0x1D, 0x29}; entries that are no hex byte are skipped.
std::vector<std::uint8_t> ParseCommandList(const std::string& value) {
    std::vector<std::uint8_t> commands;
    std::istringstream items(value);
    std::string item;
    while (std::getline(items, item, ',')) {
        try {
            std::size_t used = 0;
            const unsigned long code = std::stoul(item, &used, 16);
            if (code <= 0xFF && item.find_first_not_of(" \t", used) == std::string::npos)
                commands.push_back(static_cast<std::uint8_t>(code));
        } catch (...) {
        }
    }
    return commands;
}

// A decimal number from low to high; low for anything else.
int NumberIn(const std::string& value, int low, int high) {
    try {
        std::size_t used = 0;
        const long number = std::stol(value, &used, 10);
        if (used == value.size() && number >= low && number <= high)
            return static_cast<int>(number);
    } catch (...) {
    }
    return low;
}

}  // namespace

DeviceHostOptions ParseDeviceHostOptions(const std::string& configText) {
    DeviceHostOptions options;
    for (const auto& [key, value] : SimFolderDevices::ParseKeys(configText)) {
        if (key == "control_reports")
            options.controlReports = value != "0";
        else if (key == "answer") {
            options.neverAnswer = value == "never";
            options.garbageAnswers = value == "garbage";
        } else if (key == "ready")
            options.neverReady = value == "never";
        else if (key == "unanswered")
            options.unanswered = ParseCommandList(value);
        else if (key == "answer_delay_ms")
            options.answerDelayMs = NumberIn(value, 0, 60000);
        else if (key == "control_timeout_ms")
            options.controlTimeoutMs = NumberIn(value, 0, 60000);
        else if (key == "answer_pipe")
            options.answersOnlyByGetReport = value == "control";
        else if (key == "report_ids")
            options.reportId = static_cast<std::uint8_t>(NumberIn(value, 0, 255));
        else if (key == "open")
            options.openDenied = value == "denied";
        else if (key == "interrupt_out")
            options.interruptOut = value == "1";
    }
    return options;
}

void ApplyDeviceFaults(const DeviceHostOptions& options, SimDevice& device) {
    device.SetNeverAnswer(options.neverAnswer);
    device.SetGarbageAnswers(options.garbageAnswers);
    device.SetNeverReady(options.neverReady);
    for (std::uint8_t command : options.unanswered)
        device.FailCommand(command, SimFault::kReceive, INT_MAX);
    // The node makes a silent device's control time-out and a slow answer's delay itself,
    // without holding up the thread that serves every node.
    device.SetUnansweredTime(std::chrono::milliseconds(0));
    device.SetAnswerDelay(std::chrono::milliseconds(0));
}
