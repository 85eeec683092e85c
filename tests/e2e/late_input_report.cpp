/*
 * Compares a device's memory with the image written to it, to tell a false difference report from
 * a real one.
 */
#include "late_input_report.h"

namespace {

bool IsSerialArea(std::size_t address) {
    return address == 0x7FC0 || address == 0x7FC1;
}

}  // namespace

bool HoldsImage(const std::vector<std::uint8_t>& memory, const std::vector<std::uint8_t>& image,
                bool firstByteBlank) {
    // Memory may be longer than the image; what follows the image is not compared.
    if (image.empty() || memory.size() < image.size())
        return false;
    if (memory[0] != (firstByteBlank ? 0xFF : image[0]))
        return false;
    for (std::size_t i = 1; i < image.size(); ++i) {
        // Only images longer than 32704 bytes reach the two skipped addresses.
        if (!IsSerialArea(i) && memory[i] != image[i])
            return false;
    }
    return true;
}

bool IsLateInputReport(bool outputInputReports, bool reportedDifference,
                       const std::vector<std::uint8_t>& memory,
                       const std::vector<std::uint8_t>& image) {
    return outputInputReports && reportedDifference &&
           (HoldsImage(memory, image) || HoldsImage(memory, image, /*firstByteBlank=*/true));
}
