// The operations built on the commands: the busy wait and the two texts the window shows.

#include <cstdint>
#include <string>

#include "device/device_target.h"
#include "engine/progress.h"

int WaitReady(const DeviceTarget& target, ProgressPoster& poster) {
    for (int poll = 0; poll < kMaxReadyPolls; ++poll) {
        bool ready = false;
        if (!target.PollReady(&ready)) {
            poster.PostProgress(kProgressDownloadingFailed, 0);
            return -1;
        }
        if (ready) {
            return 1;
        }
    }
    return 0;
}

std::wstring ReadDeviceRevision(const DeviceTarget& target) {
    std::uint8_t bytes[2];  // address 4: second number, address 5: first number
    if (!target.ReadMemory(4, 2, bytes)) {
        return kNoEepromText;
    }
    if (bytes[0] == 0 && bytes[1] == 0) {
        return std::wstring();
    }
    return std::to_wstring(bytes[1]) + L"." + std::to_wstring(bytes[0]);
}

std::wstring ReadDeviceBuild(const DeviceTarget& target) {
    std::uint8_t bytes[2];  // address 10: low byte, address 11: high byte
    if (!target.ReadMemory(10, 2, bytes) || (bytes[0] == 0 && bytes[1] == 0)) {
        return std::wstring();
    }
    return std::to_wstring(bytes[1] * 256 + bytes[0]);
}
