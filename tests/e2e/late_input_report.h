#pragma once
// Under Wine, HidD_GetInputReport does not ask the device: Wine's HID bus answers it with the
// last input report it read from the device, and it can hand an answer on only after the
// write that asked for it has returned. Now and then an output/input-report (mode 1) run
// compares the answer to the request before and reports a difference that the device does
// not have. Windows asks the device over the control pipe and has no such race; feature
// reports are synchronous under Wine. The tests run such a device again, and only such a one.

#include <cstdint>
#include <string>
#include <vector>

// How often a device whose run Wine's late answer failed is run again.
constexpr int kLateAnswerRetries = 2;

// The memory holds the image from address 0, apart from the serial-number area a burn
// clears; with firstByteBlank, byte 0 is still 0xFF (a burn that ended before its commit).
bool HoldsImage(const std::vector<std::uint8_t>& memory, const std::vector<std::uint8_t>& image,
                bool firstByteBlank = false);

// The evidence of exactly that race: a mode-1 run that reported a difference while the
// device holds what was written (the whole image, or all of it but a still blank byte 0).
bool IsLateInputReport(bool outputInputReports, bool reportedDifference,
                       const std::vector<std::uint8_t>& memory,
                       const std::vector<std::uint8_t>& image);
