// The system's HID devices on Linux: udev lists the hidraw nodes, hidraw moves the reports.

#include "station/device_source.h"
#include "station/device_watch_linux.h"
#include "device/hid_backend_linux.h"
#include "text/utf8.h"

namespace {

// Joins the hidraw backend and the udev watch behind the common interface. Refresh, TakeProblems
// and Persist keep their empty base versions, as nothing is simulated here.
class SystemDevices : public DeviceSource {
  public:
    HidBackend& Backend() override { return *backend_; }
    std::string Description() const override { return "Linux hidraw devices"; }
    std::string PermissionFix() const override {
        return "install the udev rule 70-tarvo.rules that comes with tarvo-cli "
               "(res/linux/ in the sources): sudo cp 70-tarvo.rules /etc/udev/rules.d/ && "
               "sudo udevadm control --reload-rules && "
               "sudo udevadm trigger --subsystem-match=hidraw; or run tarvo-cli as root";
    }
    // The vendor ID of res/linux/70-tarvo.rules.
    std::optional<std::uint16_t> PermissionFixVendorId() const override { return 0x0A12; }
    // Null when udev gives no context or monitor; the caller then falls back to rescanning.
    std::unique_ptr<DeviceWatch> WatchChanges() override { return CreateHidrawWatch(); }

  private:
    // Owned here, so the reference from Backend() is valid only as long as this object.
    std::unique_ptr<HidBackend> backend_ = CreateLinuxHidBackend();
};

}  // namespace

// The error parameter has no name because this version never writes to it.
std::unique_ptr<DeviceSource> CreateSystemDevices(std::string*) {
    return std::make_unique<SystemDevices>();
}
