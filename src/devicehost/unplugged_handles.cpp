#include "devicehost/unplugged_handles.h"

#include "devicehost/status_file.h"

void UnpluggedHandles::Report(int plug, const std::string& name, int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    nodes_[plug] = {name, count};
    // A device plugged in and out several times sums its removed nodes.
    std::map<std::string, int> byName;
    for (const auto& [key, entry] : nodes_)
        byName[entry.first] += entry.second;
    std::string text;
    for (const auto& [deviceName, open] : byName)
        text += deviceName + " " + std::to_string(open) + "\n";
    WriteStatusFile(file_, text);
}
