// The system's HID devices on Linux: udev lists the hidraw nodes, hidraw moves the reports.

#include "cli/cli_devices.h"
#include "device/hid_backend_linux.h"

namespace {

class SystemDevices : public CliDevices {
  public:
    HidBackend& Backend() override { return *backend_; }
    std::string Description() const override { return "Linux hidraw devices"; }
    std::string PermissionFix() const override {
        return "install the udev rule 70-tarvo.rules (sudo cp 70-tarvo.rules "
               "/etc/udev/rules.d/), then plug the device in again; or run tarvo-cli as root";
    }

  private:
    std::unique_ptr<HidBackend> backend_ = CreateLinuxHidBackend();
};

}  // namespace

std::unique_ptr<CliDevices> CreateSystemDevices(std::string*) {
    return std::make_unique<SystemDevices>();
}
