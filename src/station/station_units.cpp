#include "station/station_units.h"

#include <algorithm>

#include "device/scoped_hid_handle.h"
#include "text/utf8.h"

namespace {

using std::chrono::milliseconds;

// A look at a new unit that fails (its open, its report lengths) is tried again this often
// before the unit fails until it is removed: a device may refuse a moment after its arrival.
constexpr int kLookTries = 5;
constexpr milliseconds kLookRetry(500);

}  // namespace

bool UnitFilter::Wants(std::uint16_t vendorId, std::uint16_t productId,
                       const std::string& port) const {
    if (ids && (vendorId != ids->vendorId || productId != ids->productId))
        return false;
    return ports.empty() || std::find(ports.begin(), ports.end(), port) != ports.end();
}

StationSlot SlotOf(const StationUnit& unit) {
    StationSlot slot;
    slot.port = unit.port;
    slot.path = WideToUtf8(unit.path);
    slot.vendorId = unit.seen.vendorId;
    slot.productId = unit.seen.productId;
    slot.serialNumber = unit.seen.hasSerialNumber ? WideToUtf8(unit.seen.serialNumber) : "";
    return slot;
}

ListedDevice ListedOf(const StationUnit& unit, std::shared_ptr<DeviceLock> lock) {
    ListedDevice device;
    device.index = -1;
    device.node = std::make_shared<DeviceNode>();
    device.node->path = unit.path;
    device.node->vendorId = unit.seen.vendorId;
    device.node->productId = unit.seen.productId;
    device.node->mode = unit.seen.mode;
    device.node->lock = std::move(lock);
    device.hasSerialNumber = unit.seen.hasSerialNumber;
    device.serialNumber = unit.seen.serialNumber;
    device.port = unit.port;
    return device;
}

std::string FirstPassKey(const StationUnit& unit) {
    return unit.listed.hasSerialNumber ? "serial\n" + WideToUtf8(unit.listed.serialNumber)
                                       : "plug\n" + std::to_string(unit.id);
}

std::vector<int> StationUnits::Removed(const std::vector<PlugRemoval>& removals) {
    std::vector<int> ended;
    for (const PlugRemoval& removal : removals) {
        if (const int id = table_.Removed(PlugSystemId(removal.path, removal.plugNumber)))
            ended.push_back(id);
    }
    return ended;
}

std::vector<int> StationUnits::Listed(std::vector<int>* born) {
    std::vector<ListedPlug> plugs;
    for (const std::wstring& path : backend_.ListInterfaces()) {
        std::string number;
        if (!backend_.GetPlugId(path, &number))
            number.clear();
        plugs.push_back(ListedPlug{path, PlugSystemId(path, number)});
    }
    std::vector<int> ended = table_.Listed(plugs, born);
    for (const int id : *born) {
        const Unit& unit = *table_.Find(id);
        StationUnit& added = units_[unit.id];
        added.id = unit.id;
        added.path = unit.path;
        if (!backend_.GetPort(unit.path, &added.port))
            added.port.clear();
        added.nextLook = StationUnit::Clock::now();
    }
    return ended;
}

StationUnit* StationUnits::Find(int id) {
    const auto it = units_.find(id);
    return it == units_.end() ? nullptr : &it->second;
}

std::vector<int> StationUnits::DueForLook(StationUnit::Clock::time_point now) const {
    std::vector<int> due;
    for (const auto& [id, unit] : units_) {
        if ((unit.stage == UnitStage::kLooking || unit.stage == UnitStage::kNoAccess) &&
            now >= unit.nextLook)
            due.push_back(id);
    }
    return due;
}

void StationUnits::LookAgainSoon(StationUnit& unit) const {
    unit.stage = UnitStage::kLooking;
    unit.nextLook = StationUnit::Clock::now() + kLookRetry;
}

bool StationUnits::MayBeOurs(const StationUnit& unit) const {
    HidAttributes ids;
    if (!backend_.PeekAttributes(unit.path, &ids))
        return false;
    return filter_.Wants(ids.vendorId, ids.productId, unit.port);
}

// One that fails is tried again; after kLookTries the unit fails until it is removed.
LookResult StationUnits::Look(StationUnit& unit) {
    ScopedHidHandle query(backend_, backend_.Open(unit.path, HidAccess::kQuery));
    // A node may be refused a moment after it appears (udev has not applied its rule yet):
    // the board says so at once, and the look is tried again for as long as it is there.
    if (!query.IsValid() && backend_.LastOpenError() == HidOpenError::kNoPermission) {
        const bool newly = unit.stage != UnitStage::kNoAccess;
        if (newly && !MayBeOurs(unit)) {
            unit.stage = UnitStage::kNotOurs;
            return LookResult::kNotOurs;
        }
        unit.nextLook = StationUnit::Clock::now() + kLookRetry;
        if (!newly)
            return LookResult::kLater;
        HidAttributes ids;
        if (backend_.PeekAttributes(unit.path, &ids)) {
            unit.seen.vendorId = ids.vendorId;
            unit.seen.productId = ids.productId;
        }
        unit.stage = UnitStage::kNoAccess;
        return LookResult::kNoAccess;
    }
    HidAttributes attributes;
    HidCaps caps;
    if (!query.IsValid() || !backend_.GetAttributes(query.Get(), &attributes) ||
        !backend_.GetCaps(query.Get(), &caps))
        return FailedLook(unit);
    Examined& seen = unit.seen;
    seen.mode = ModeForCaps(caps);
    seen.vendorId = attributes.vendorId;
    seen.productId = attributes.productId;
    seen.port = unit.port;
    if (seen.mode == kModeNone || !filter_.Wants(seen.vendorId, seen.productId, seen.port)) {
        unit.stage = UnitStage::kNotOurs;
        return LookResult::kNotOurs;
    }
    // Read once per unit (on Windows a request to the device), never to tell units apart.
    seen.hasSerialNumber =
        backend_.GetSerialNumber(query.Get(), &seen.serialNumber) && !seen.serialNumber.empty();
    if (!seen.hasSerialNumber)
        seen.serialNumber.clear();
    return LookResult::kOurs;
}

LookResult StationUnits::FailedLook(StationUnit& unit) {
    if (++unit.failedLooks < kLookTries) {
        unit.nextLook = StationUnit::Clock::now() + kLookRetry;
        return LookResult::kLater;
    }
    HidAttributes ids;
    if (!backend_.PeekAttributes(unit.path, &ids)) {
        // Whose it is cannot be told without the look (Windows lists an interface before
        // it opens): looked at again, less often, for as long as it is listed.
        unit.nextLook = StationUnit::Clock::now() + kLookRetry * kLookTries;
        return LookResult::kLater;
    }
    if (!filter_.Wants(ids.vendorId, ids.productId, unit.port)) {
        unit.stage = UnitStage::kNotOurs;
        return LookResult::kNotOurs;
    }
    unit.seen.vendorId = ids.vendorId;
    unit.seen.productId = ids.productId;
    unit.seen.port = unit.port;
    return LookResult::kCannotOpen;
}
