// The product's devices: every HID interface the system lists.

#include "device/hid_backend_win32.h"
#include "ui/program_devices.h"

namespace {

class SystemDevices : public ProgramDevices {
  public:
    HidBackend& Backend() override { return *backend_; }

  private:
    std::unique_ptr<HidBackend> backend_ = CreateWin32HidBackend();
};

}  // namespace

std::unique_ptr<ProgramDevices> CreateProgramDevices() {
    return std::make_unique<SystemDevices>();
}
