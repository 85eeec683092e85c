#pragma once
// The command codes of the device protocol (request byte 1).

#include <cstdint>

constexpr std::uint8_t kCommandReadMemory = 0x15;
constexpr std::uint8_t kCommandWriteMemory = 0x17;
constexpr std::uint8_t kCommandProbe = 0x1D;
constexpr std::uint8_t kCommandQueryPagedMemory = 0x29;
constexpr std::uint8_t kCommandPrepareMemory = 0x2B;
constexpr std::uint8_t kCommandPollReady = 0x2D;
