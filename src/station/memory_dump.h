#pragma once
// Reading the whole device memory, as dump does.

#include <cstdint>
#include <functional>
#include <vector>

#include "device/device_target.h"

constexpr int kDeviceMemorySize = 32768;

enum class ReadOutcome { kRead, kFailed, kStopped };

// Reads addresses 0 to 32767 in chunks of 64 bytes into *memory. After each chunk calls
// afterChunk with the bytes read so far; when it answers true the read stops there. On
// kFailed, *failedAddress is where the failing read began; *memory is complete only on kRead.
ReadOutcome ReadWholeMemory(const DeviceTarget& target, const std::function<bool(int)>& afterChunk,
                            std::vector<std::uint8_t>* memory, int* failedAddress);
