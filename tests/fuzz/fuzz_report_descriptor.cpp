// Any report descriptor: parsing never reads past it, refuses or gives lengths that can
// hold a report ID and data, and an empty long item in front changes nothing.

#include <cstdint>
#include <vector>

#include "device/report_descriptor.h"

namespace {

bool PlausibleLength(std::uint16_t length) {
    return length == 0 || length >= 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the given size, so ASan catches any read past its end.
    const std::vector<std::uint8_t> descriptor(data, data + size);
    HidCaps caps;
    const bool parsed = ParseReportDescriptor(descriptor.data(), descriptor.size(), &caps);
    if (parsed && !(PlausibleLength(caps.inputReportByteLength) &&
                    PlausibleLength(caps.outputReportByteLength) &&
                    PlausibleLength(caps.featureReportByteLength))) {
        __builtin_trap();
    }

    std::vector<std::uint8_t> prefixed = {0xFE, 0x00, 0x42};
    prefixed.insert(prefixed.end(), descriptor.begin(), descriptor.end());
    HidCaps prefixedCaps;
    if (ParseReportDescriptor(prefixed.data(), prefixed.size(), &prefixedCaps) != parsed) {
        __builtin_trap();
    }
    if (parsed && (prefixedCaps.inputReportByteLength != caps.inputReportByteLength ||
                   prefixedCaps.outputReportByteLength != caps.outputReportByteLength ||
                   prefixedCaps.featureReportByteLength != caps.featureReportByteLength)) {
        __builtin_trap();
    }
    return 0;
}
