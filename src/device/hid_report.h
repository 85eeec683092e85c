#pragma once
// The 65-byte HID report that carries every exchange with a device, and the two ways of
// moving it.

#include <array>
#include <cstddef>
#include <cstdint>

constexpr std::size_t kHidReportSize = 65;  // report ID 0 + 64 payload bytes

// Byte 0 is the report ID and always 0; in a request byte 1 is the command code, in an
// answer byte 1 is the first data byte.
using HidReport = std::array<std::uint8_t, kHidReportSize>;

// How a device is spoken to. 1: output reports out, input reports in (write and read
// handles). Any other value: feature reports both ways through the feature handle.
// 0 only occurs while discovery examines an interface with neither 65-byte report.
using ReportMode = std::int32_t;
constexpr ReportMode kModeNone = 0;
constexpr ReportMode kModeOutputInput = 1;
constexpr ReportMode kModeFeature = 2;
