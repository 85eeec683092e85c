#pragma once
// The descriptors still open on removed nodes, per device folder name, in one file of the
// devices folder (`unplugged`: lines "NAME COUNT", sorted by name). An unplugged folder
// has left the devices folder, so its own `handles` file cannot tell this; a test reads
// here that a program closed everything of a device that went away. Nodes report through
// a shared instance, which outlives the host for nodes that outlive it.

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>

class UnpluggedHandles {
  public:
    explicit UnpluggedHandles(std::filesystem::path file) : file_(std::move(file)) {}

    // plug: which plug-in of the host the removed node was; count: its open descriptors.
    void Report(int plug, const std::string& name, int count);

  private:
    std::filesystem::path file_;
    std::mutex mutex_;
    std::map<int, std::pair<std::string, int>> nodes_;  // by plug
};
