/*
 * Compares a device memory with an image byte by byte and words the result. FindDifferences counts
 * every differing byte and range but keeps the bounds of only the first kRangesKept ranges;
 * DifferencesPhrase prints those and marks the rest with an ellipsis.
 */
#include "station/memory_difference.h"

#include <algorithm>
#include <cstdio>

const char kBlankMemory[] = "the device memory is blank (all 0xFF)";

MemoryDifferences FindDifferences(const ImageBytes& image,
                                  const std::vector<std::uint8_t>& memory) {
    MemoryDifferences differences;
    bool inRange = false;
    for (std::size_t address = 0; address < image.size(); ++address) {
        if (image[address] == memory[address]) {
            inRange = false;
            continue;
        }
        ++differences.count;
        const int here = static_cast<int>(address);
        if (inRange) {
            // The two numbers are equal only while the current range is a kept one. In a sixth
            // range they are 5 and 6, so the end of the fifth is left alone.
            if (differences.ranges.size() == static_cast<std::size_t>(differences.rangeCount))
                differences.ranges.back().last = here;
            continue;
        }
        inRange = true;
        ++differences.rangeCount;
        if (differences.ranges.size() < kRangesKept)
            differences.ranges.push_back({here, here});
    }
    return differences;
}

std::string HexAddress(int address) {
    // Six characters and the terminator fit, as the mask holds the number to four digits.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(address) & 0xFFFFu);
    return text;
}

std::string DifferencesPhrase(const MemoryDifferences& differences) {
    std::string text = std::to_string(differences.count) +
                       (differences.count == 1 ? " byte differs" : " bytes differ") + ", in " +
                       std::to_string(differences.rangeCount) +
                       (differences.rangeCount == 1 ? " range: " : " ranges: ");
    for (std::size_t i = 0; i < differences.ranges.size(); ++i) {
        const DifferenceRange& range = differences.ranges[i];
        text += (i > 0 ? ", " : "") + HexAddress(range.first);
        if (range.last != range.first)
            text += "-" + HexAddress(range.last);
    }
    if (differences.rangeCount > static_cast<int>(differences.ranges.size()))
        text += ", ...";
    return text;
}

// An empty memory counts as blank, since all_of is true for no elements.
bool IsBlank(const std::vector<std::uint8_t>& memory) {
    return std::all_of(memory.begin(), memory.end(), [](std::uint8_t b) { return b == 0xFF; });
}

std::string MismatchPhrase(int address, std::uint8_t device, std::uint8_t image) {
    char bytes[40];
    std::snprintf(bytes, sizeof bytes, ": device 0x%02x, image 0x%02x", device, image);
    return "differs at " + HexAddress(address) + bytes;
}
