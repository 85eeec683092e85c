// Simulated devices kept as folders, as the demo keeps them.

#include "stationsim/sim_device_source.h"

#include <filesystem>
#include <utility>

#include "system/fs_path.h"
#include "text/utf8.h"
#include "sim/sim_folder_devices.h"
#include "sim/sim_hid_backend.h"

namespace {

class SimDevices : public DeviceSource {
  public:
    explicit SimDevices(const std::wstring& root) : root_(root), folders_(backend_, FsPath(root)) {}

    HidBackend& Backend() override { return backend_; }
    void Refresh() override {
        folders_.Scan();
        // A device is what its device.cfg says or it is not there: a mistyped key would
        // otherwise give a device unlike the one meant.
        for (const SimFolderDevices::ConfigProblem& problem : folders_.TakeConfigProblems()) {
            backend_.RemoveDevice(problem.devicePath);
            problems_.push_back(problem.text);
        }
    }
    std::vector<std::string> TakeProblems() override { return std::exchange(problems_, {}); }
    void Persist() override { folders_.Persist(); }
    std::string Description() const override { return "simulated devices in " + WideToUtf8(root_); }
    std::string PermissionFix() const override {
        return "give your user read and write access to the device folders";
    }

  private:
    std::wstring root_;
    SimHidBackend backend_;
    SimFolderDevices folders_;
    std::vector<std::string> problems_;
};

}  // namespace

std::unique_ptr<DeviceSource> CreateSimDevices(const std::wstring& root, std::string* error) {
    auto devices = std::make_unique<SimDevices>(root);
    devices->Refresh();
    const std::vector<std::string> problems = devices->TakeProblems();
    if (problems.empty())
        return devices;
    *error = "--sim " + WideToUtf8(root) + ": " + problems.front();
    if (problems.size() > 1)
        *error += " (and " + std::to_string(problems.size() - 1) + " more)";
    return nullptr;
}
