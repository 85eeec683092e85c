// The system's HID devices on Windows: SetupAPI and the HID library.

#include <utility>

#include "station/device_source.h"
#include "station/device_watch_win32.h"
#include "device/hid_backend_win32.h"
#include "text/utf8.h"

namespace {

// Takes a backend that is already made, so a failure to make one is reported before any source
// exists. PermissionFixVendorId stays empty, as the advice here is not tied to one vendor.
class SystemDevices : public DeviceSource {
  public:
    explicit SystemDevices(std::unique_ptr<HidBackend> backend) : backend_(std::move(backend)) {}

    // Needs no null test: CreateSystemDevices builds the object only around a backend it has
    // checked.
    HidBackend& Backend() override { return *backend_; }
    std::string Description() const override { return "Windows HID devices"; }
    std::string PermissionFix() const override {
        return "close other programs that hold the device open, or run tarvo-cli as "
               "administrator";
    }
    std::unique_ptr<DeviceWatch> WatchChanges() override { return CreateHidInterfaceWatch(); }

  private:
    std::unique_ptr<HidBackend> backend_;
};

}  // namespace

std::unique_ptr<DeviceSource> CreateSystemDevices(std::string* error) {
    std::wstring why;
    std::unique_ptr<HidBackend> backend = CreateWin32HidBackend(&why);
    // The reason arrives as wide text and leaves as UTF-8. The error pointer is written only on
    // this path, where it must not be null.
    if (!backend) {
        *error = WideToUtf8(why);
        return nullptr;
    }
    return std::make_unique<SystemDevices>(std::move(backend));
}
