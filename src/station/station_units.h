#pragma once
// The station's units (one plug of one device each) as the station keeps them: the system's
// word in (removal notices, listings), units out, each looked at once without a report to
// learn whether it is the station's: its IDs, report lengths, port and serial number.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "station/board_model.h"
#include "station/device_inventory.h"
#include "station/device_watch.h"
#include "station/selection.h"
#include "station/unit_table.h"
#include "device/hid_backend.h"
#include "device/report_channel.h"

// What an interface shows without a report: attributes, report lengths, port and serial
// number.
struct Examined {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    ReportMode mode = kModeNone;
    std::string port;
    bool hasSerialNumber = false;
    std::wstring serialNumber;
};

// Where a unit stands; one transition at a time, on the station's thread.
enum class UnitStage {
    kLooking,   // not yet looked at, or a look failed and is tried again
    kNotOurs,   // another product, port or report layout: not on the board
    kNoAccess,  // this user may not open it: on the board with the fix
    kProbing,   // its probe is under way on a thread of its own
    kReady,     // answered its probe (or waits for another program): its run may start
    kRunning,
    kDone,  // ended (recorded, or not run): not again until the system says it went
};

// One unit (one plug of one device) as the station keeps it.
struct StationUnit {
    using Clock = std::chrono::steady_clock;

    int id = 0;
    std::wstring path;
    std::string port;  // what the system tells without a request; empty: unknown
    UnitStage stage = UnitStage::kLooking;
    int failedLooks = 0;
    Clock::time_point nextLook;
    Examined seen;
    ListedDevice listed;
    StationSlot slot;
    bool shown = false;  // on the board (told to the face as attached)
    bool gone = false;   // the system said it went: kept while its run lasts
    // Another program held it: tried again from this time on, comparing first, so that a
    // device the other program has just burned with this image is not burned twice.
    bool heldElsewhere = false;
    Clock::time_point retryAt;
    int run = -1;
};

// Which devices are the station's: its product (any when unset) on its ports (any when none).
struct UnitFilter {
    std::optional<DeviceIds> ids;
    std::vector<std::string> ports;

    bool Wants(std::uint16_t vendorId, std::uint16_t productId, const std::string& port) const;
};

// What a look at a unit found.
enum class LookResult {
    kLater,       // nothing to tell yet: looked at again at unit.nextLook
    kNotOurs,     // not the station's (its stage says so)
    kNoAccess,    // the station's, maybe, but this user may not open it: newly so
    kOurs,        // the station's: unit.seen holds what it showed; its probe may start
    kCannotOpen,  // the station's by its IDs, but no look succeeded in its tries
};

// The slot a unit shows on the board, in the state it had.
StationSlot SlotOf(const StationUnit& unit);
// The device a unit's run works on; lock: the device's, shared with its probe.
ListedDevice ListedOf(const StationUnit& unit, std::shared_ptr<DeviceLock> lock);
// What the first pass counts a unit by: its serial number, or its plug where it has none.
std::string FirstPassKey(const StationUnit& unit);

class StationUnits {
  public:
    StationUnits(HidBackend& backend, UnitFilter filter)
        : backend_(backend), filter_(std::move(filter)) {}

    // The units the removal notices end, in their order.
    std::vector<int> Removed(const std::vector<PlugRemoval>& removals);
    // The system's list now: the units whose plug it lacks end (returned); the plugs it has
    // not seen arrive as new units (*born, in listing order).
    std::vector<int> Listed(std::vector<int>* born);

    // The unit's look without a report. REQUIRES: unit.stage is kLooking or kNoAccess.
    LookResult Look(StationUnit& unit);
    // The unit is looked at again after a pause, as after a failed look.
    void LookAgainSoon(StationUnit& unit) const;
    // The units waiting for a look whose time has come.
    std::vector<int> DueForLook(StationUnit::Clock::time_point now) const;

    StationUnit* Find(int id);
    void Erase(int id) { units_.erase(id); }
    // By unit id, in the order they arrived.
    std::map<int, StationUnit>& All() { return units_; }

  private:
    LookResult FailedLook(StationUnit& unit);
    // Whether an interface that cannot be looked at may be the station's, by what the system
    // tells without an open (where it tells nothing: no).
    bool MayBeOurs(const StationUnit& unit) const;

    HidBackend& backend_;
    const UnitFilter filter_;
    UnitTable table_;
    std::map<int, StationUnit> units_;
};
