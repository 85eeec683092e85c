// Simulated devices kept as folders, as the demo keeps them.

#include <filesystem>

#include "cli/cli_devices.h"
#include "cli/fs_path.h"
#include "text/utf8.h"
#include "sim/sim_folder_devices.h"
#include "sim/sim_hid_backend.h"

namespace {

class SimDevices : public CliDevices {
  public:
    explicit SimDevices(const std::wstring& root) : root_(root), folders_(backend_, FsPath(root)) {}

    HidBackend& Backend() override { return backend_; }
    void Refresh() override { folders_.Scan(); }
    void Persist() override { folders_.Persist(); }
    std::string Description() const override { return "simulated devices in " + WideToUtf8(root_); }
    std::string PermissionFix() const override {
        return "give your user read and write access to the device folders";
    }

  private:
    std::wstring root_;
    SimHidBackend backend_;
    SimFolderDevices folders_;
};

}  // namespace

std::unique_ptr<CliDevices> CreateSimDevices(const std::wstring& root) {
    return std::make_unique<SimDevices>(root);
}
