#pragma once
// Where a device memory read in whole differs from an image: for verify --full and for
// telling a blank device from one that holds other data.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/run_context.h"

struct DifferenceRange {
    int first = 0;
    int last = 0;  // inclusive
};

struct MemoryDifferences {
    int count = 0;  // differing bytes over the image's length
    // The first few ranges of adjacent differing bytes, in address order.
    std::vector<DifferenceRange> ranges;
    int rangeCount = 0;  // all ranges, also those not kept
};

constexpr std::size_t kRangesKept = 5;

// REQUIRES: memory holds at least image.size() bytes.
MemoryDifferences FindDifferences(const ImageBytes& image, const std::vector<std::uint8_t>& memory);

// "37 bytes differ, in 3 ranges: 0x0100-0x0103, 0x2000, 0x7FC0-0x7FC1".
std::string DifferencesPhrase(const MemoryDifferences& differences);

// Every byte reads 0xFF, as a new device or a burn stopped at its first chunk leaves it.
bool IsBlank(const std::vector<std::uint8_t>& memory);
extern const char kBlankMemory[];

// "differs at 0x0100: device 0xff, image 0x0c".
std::string MismatchPhrase(int address, std::uint8_t device, std::uint8_t image);
// "0x0100".
std::string HexAddress(int address);
