// A build without a backend for the system's HID devices: only --sim works.

#include "cli/cli_devices.h"

std::unique_ptr<CliDevices> CreateSystemDevices(std::string* error) {
    *error = "this build has no backend for the system's HID devices; use --sim DIR";
    return nullptr;
}
