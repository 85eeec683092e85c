#include "station/memory_dump.h"

ReadOutcome ReadWholeMemory(const DeviceTarget& target, const std::function<bool(int)>& afterChunk,
                            std::vector<std::uint8_t>* memory, int* failedAddress) {
    memory->assign(kDeviceMemorySize, 0);
    for (int address = 0; address < kDeviceMemorySize; address += kMaxReadCount) {
        if (!target.ReadMemory(static_cast<std::uint16_t>(address), kMaxReadCount,
                               memory->data() + address)) {
            *failedAddress = address;
            return ReadOutcome::kFailed;
        }
        if (afterChunk(address + kMaxReadCount))
            return ReadOutcome::kStopped;
    }
    return ReadOutcome::kRead;
}
