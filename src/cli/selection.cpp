#include "cli/selection.h"

#include <algorithm>

namespace {

wchar_t LowerAscii(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

bool Matches(const ListedDevice& device, const DeviceSelection& selection) {
    if (selection.index && device.index != *selection.index)
        return false;
    if (selection.path && !SamePath(device.node->path, *selection.path))
        return false;
    if (selection.ids && (device.VendorId() != selection.ids->vendorId ||
                          device.ProductId() != selection.ids->productId)) {
        return false;
    }
    if (selection.serialNumber &&
        (!device.hasSerialNumber || device.serialNumber != *selection.serialNumber)) {
        return false;
    }
    return true;
}

}  // namespace

bool SamePath(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](wchar_t x, wchar_t y) { return LowerAscii(x) == LowerAscii(y); });
}

SelectionResult SelectDevices(const std::vector<ListedDevice>& devices,
                              const DeviceSelection& selection) {
    SelectionResult result;
    for (const ListedDevice& device : devices) {
        if (Matches(device, selection))
            result.devices.push_back(device);
    }
    if (result.devices.empty()) {
        result.outcome = selection.index && *selection.index >= static_cast<int>(devices.size())
                             ? SelectionOutcome::kIndexOutOfRange
                             : SelectionOutcome::kNoMatch;
    } else if (result.devices.size() > 1 && !selection.all) {
        result.outcome = SelectionOutcome::kSeveral;
    } else {
        result.outcome = SelectionOutcome::kSelected;
    }
    return result;
}
