/*
 * Decides which devices a command works on, in two places. PreSelection makes a filter that judges
 * an interface by its path, attributes and query handle; SelectDevices applies the whole selection
 * to the listed devices and says how that turned out. Criteria that are set must all hold, and one
 * that is not set excludes nothing. Both spell out the ids and serial number tests themselves, so
 * a change to either test belongs in both.
 */
#include "station/selection.h"

#include <algorithm>

#include "station/device_path.h"

namespace {

wchar_t LowerAscii(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

bool OnSelectedPort(const std::string& port, const DeviceSelection& selection) {
    // No ports named means that any port will do, even an unknown one, which is passed as an empty
    // string.
    return selection.ports.empty() ||
           std::find(selection.ports.begin(), selection.ports.end(), port) != selection.ports.end();
}

bool Matches(const ListedDevice& device, const DeviceSelection& selection) {
    if (selection.index && device.index != *selection.index)
        return false;
    if (selection.path && !NamesSameDevice(*selection.path, device.node->path))
        return false;
    if (selection.ids && (device.VendorId() != selection.ids->vendorId ||
                          device.ProductId() != selection.ids->productId)) {
        return false;
    }
    if (selection.serialNumber &&
        (!device.hasSerialNumber || device.serialNumber != *selection.serialNumber)) {
        return false;
    }
    return OnSelectedPort(device.port, selection);
}

}  // namespace

bool SamePath(const std::wstring& a, const std::wstring& b) {
    // The lengths are compared first because this form of std::equal reads as many characters from
    // b as a has.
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
        // With three devices, index 3 is out of range, while index 1 on a device that fails
        // another criterion is kNoMatch.
        result.outcome = selection.index && *selection.index >= static_cast<int>(devices.size())
                             ? SelectionOutcome::kIndexOutOfRange
                             : SelectionOutcome::kNoMatch;
    } else if (result.devices.size() > 1 && !selection.all) {
        // The matching devices stay in the result, so the caller can name them.
        result.outcome = SelectionOutcome::kSeveral;
    } else {
        result.outcome = SelectionOutcome::kSelected;
    }
    return result;
}

InterfaceFilter PreSelection(const DeviceSelection& selection, HidBackend& backend) {
    const bool named =
        selection.path || selection.ids || selection.serialNumber || !selection.ports.empty();
    if (!named || selection.index)
        return InterfaceFilter();  // every device is probed, as `list` counts them
    // The filter holds its own copy of selection but only a reference to backend, which must
    // outlive it.
    return [selection, &backend](const std::wstring& path, const HidAttributes& attributes,
                                 HidHandle query) {
        if (selection.path && !NamesSameDevice(*selection.path, path))
            return false;
        std::string port;
        // The backend is asked for a port only when ports were named; a port it cannot give counts
        // as empty and so as not selected.
        if (!selection.ports.empty() &&
            !OnSelectedPort(backend.GetPort(path, &port) ? port : std::string(), selection))
            return false;
        if (selection.ids && (attributes.vendorId != selection.ids->vendorId ||
                              attributes.productId != selection.ids->productId)) {
            return false;
        }
        std::wstring serial;
        // A serial number that cannot be read fails the test, as hasSerialNumber does in Matches.
        return !selection.serialNumber ||
               (backend.GetSerialNumber(query, &serial) && serial == *selection.serialNumber);
    };
}
