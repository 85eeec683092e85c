#include "station/station_loop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "station/failure_cause.h"
#include "station/device_identity.h"
#include "station/device_inventory.h"
#include "station/result_code.h"
#include "station/sending_view.h"
#include "station/shift_tally.h"
#include "station/station_probe.h"
#include "station/station_runs.h"
#include "station/unit_table.h"
#include "system/fs_path.h"
#include "device/device_link.h"
#include "device/device_lock.h"
#include "device/scoped_hid_handle.h"
#include "text/utf8.h"

LeftProbes::LeftProbes() = default;
LeftProbes::~LeftProbes() = default;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long the main thread waits for the system's word before it looks at finished runs.
constexpr milliseconds kTick(50);
// Rescans: often without a device watch (simulated devices), rarely beside one.
constexpr milliseconds kRescanWithoutWatch(250);
constexpr milliseconds kRescanBesideWatch(2000);
// How often the image file is looked at for changes.
constexpr milliseconds kImageCheckInterval(1000);
// A device answers its probe within this time from when it was first seen, or it fails: a
// board may need a moment after it is plugged in.
constexpr milliseconds kProbePatience(3000);
// How often a device another program holds is tried again.
constexpr milliseconds kHeldRetry(1000);
// A look at a new unit that fails (its open, its report lengths) is tried again this often
// before the unit fails until it is removed: a device may refuse a moment after its arrival.
constexpr int kLookTries = 5;
constexpr milliseconds kLookRetry(500);

// The board's words for what a run is doing.
SlotState StateOf(RunPhase phase) {
    switch (phase) {
        case RunPhase::kCompare:
            return SlotState::kComparing;
        case RunPhase::kWrite:
            return SlotState::kBurning;
        case RunPhase::kReadBack:
            return SlotState::kChecking;
        default:
            return SlotState::kVerifying;
    }
}

std::string IdsText(const DeviceIds& ids) {
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%04x", ids.vendorId, ids.productId);
    return text;
}

bool IsBurn(const JobSpec& jobSpec) {
    return jobSpec.kind == JobKind::kBurn;
}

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
    std::unique_ptr<StationProbe> probe;
};

// The socket a slot stands for: its port, or its path where the system tells no port.
std::string SocketOf(const StationSlot& slot) {
    return slot.port.empty() ? "path\n" + slot.path : "port\n" + slot.port;
}

class Station {
  public:
    Station(DeviceSource& devices, const StationSetup& setup, StationFace& face,
            const StationStop& stop)
        : devices_(devices),
          setup_(setup),
          face_(face),
          stop_(stop),
          interrupt_(stop.requested != nullptr ? *stop.requested : neverStopped_),
          imagePathText_(WideToUtf8(AbsolutePath(setup.image.path))),
          recordsPathText_(WideToUtf8(AbsolutePath(setup.logPath))),
          inventory_(devices.Backend()) {}

    StationEnd Run() {
        // Without its start record a shift cannot be traced: no device is touched.
        if (setup_.log != nullptr && !WriteRecord(SessionStartLine(setup_.session))) {
            stopReason_ = StopReason::kRecordFailure;
            return Stop();
        }
        std::unique_ptr<DeviceWatch> watch = devices_.WatchChanges();
        face_.Detail(watch ? "watching for devices that come and go"
                           : "looking for devices every " +
                                 std::to_string(kRescanWithoutWatch.count()) + " ms");
        face_.Started(Header());
        Scan();
        Clock::time_point lastScan = Clock::now();
        Clock::time_point lastImageCheck = lastScan;
        bool interruptSeen = false;
        for (;;) {
            HandleFinishedRuns();
            HandleProbes();
            LookAgain();
            if (Interrupted() && !interruptSeen) {
                interruptSeen = true;
                face_.StopSeen();
            }
            if (!stopReason_)
                stopReason_ = StopCause();
            if (stopReason_ && runs_.empty())
                break;
            StartRuns();
            Draw();
            SaySending();
            bool changed = false;
            std::vector<PlugRemoval> removals;
            if (watch) {
                changed = watch->WaitForChange(kTick);
                removals = watch->TakeRemovals();
            } else {
                std::this_thread::sleep_for(kTick);
            }
            const Clock::time_point now = Clock::now();
            if (changed || now - lastScan >= (watch ? kRescanBesideWatch : kRescanWithoutWatch)) {
                Scan(removals);
                lastScan = now;
            }
            if (now - lastImageCheck >= kImageCheckInterval) {
                CheckImageFile();
                lastImageCheck = now;
            }
        }
        Draw(true);
        StationEnd end = Stop();
        end.leftProbes = LeaveProbes();
        return end;
    }

  private:
    // The station's last words: its tally on the screen and its stop record in the log.
    StationEnd Stop() {
        face_.Ended("station stopped: " + Tally());
        devices_.Persist();
        StationEnd end;
        end.reason = stopReason_.value_or(StopReason::kInterrupted);
        end.anyFailed = failed_ > 0;
        end.recordLost = !logError_.empty();
        end.stopAsked = Interrupted();
        if (setup_.log == nullptr)
            return end;
        SessionStop stop;
        stop.stopped = std::chrono::system_clock::now();
        stop.reason = end.reason;
        stop.message = StopMessage(stop.reason);
        stop.exitCode = face_.EndCode(end);
        stop.tally.ok = ok_;
        stop.tally.failed = failed_ - unplugged_;
        stop.tally.unplugged = unplugged_;
        stop.tally.stopped = stopped_;
        stop.tally.unrecorded = unwrittenRecords_;
        if (!WriteRecord(SessionStopLine(setup_.session, stop)))
            end.recordLost = true;
        return end;
    }

    bool Interrupted() const { return interrupt_.load(); }

    void Say(StationEvent event, const StationSlot& slot, const std::string& detail = {}) {
        face_.Event(event, slot, detail);
    }

    // What makes the station start no more runs, the first that holds: Ctrl+C (or a signal
    // handled alike), a record that could not be written, failures in a row, --count.
    std::optional<StopReason> StopCause() const {
        if (Interrupted())
            return stop_.reason();
        if (!logError_.empty())
            return StopReason::kRecordFailure;
        if (tooManyFailures_)
            return StopReason::kFailuresInARow;
        if (setup_.count && finishedCount_ >= *setup_.count)
            return StopReason::kCount;
        return std::nullopt;
    }

    std::string StopMessage(StopReason reason) const {
        switch (reason) {
            case StopReason::kCount:
                return std::to_string(*setup_.count) + " devices finished (" + setup_.countName +
                       ")";
            case StopReason::kInterrupted:
            case StopReason::kTerminated:
            case StopReason::kHangUp:
            case StopReason::kSessionEnd:
                return face_.StopText(reason);
            case StopReason::kRecordFailure:
                return logError_;
            case StopReason::kFailuresInARow:
                return FailuresInARowText();
        }
        return {};
    }

    std::string FailuresInARowText() const {
        return std::to_string(*setup_.stopAfterFailures) +
               " failures in a row (the last: " + lastFailure_ + ")";
    }

    bool StopsStarting() const { return StopCause().has_value(); }

    // No run may start that could write a device record past --count.
    bool CountReached() const {
        return setup_.count && finishedCount_ + static_cast<int>(runs_.size()) >= *setup_.count;
    }

    // Probes still under way (of devices that do not answer) are not waited for.
    std::shared_ptr<LeftProbes> LeaveProbes() {
        auto left = std::make_shared<LeftProbes>();
        for (auto& entry : units_) {
            if (entry.second.probe)
                left->probes.push_back(std::move(entry.second.probe));
        }
        for (auto& probe : abandoned_)
            left->probes.push_back(std::move(probe));
        abandoned_.clear();
        if (left->probes.empty())
            return nullptr;
        return left;
    }

    // The system's word, in its order: removal notices, then the listing, which ends the
    // units whose plug it lacks and brings in the plugs it has not seen. Nothing is sent to a
    // device; a unit is looked at once, when it arrives.
    void Scan(const std::vector<PlugRemoval>& removals = {}) {
        devices_.Refresh();
        for (const std::string& problem : devices_.TakeProblems())
            face_.Message(problem + "; the device is left out");
        for (const PlugRemoval& removal : removals) {
            if (const int id = table_.Removed(PlugSystemId(removal.path, removal.plugNumber)))
                Gone(id);
        }
        HidBackend& backend = devices_.Backend();
        std::vector<ListedPlug> plugs;
        for (const std::wstring& path : backend.ListInterfaces()) {
            std::string number;
            if (!backend.GetPlugId(path, &number))
                number.clear();
            plugs.push_back(ListedPlug{path, PlugSystemId(path, number)});
        }
        std::vector<int> born;
        for (const int id : table_.Listed(plugs, &born))
            Gone(id);
        for (const int id : born)
            Arrived(*table_.Find(id));
        LookAgain();
        PruneAbandoned();
    }

    void Arrived(const Unit& unit) {
        StationUnit& added = units_[unit.id];
        added.id = unit.id;
        added.path = unit.path;
        if (!devices_.Backend().GetPort(unit.path, &added.port))
            added.port.clear();
        added.nextLook = Clock::now();
        // The next unit at a socket takes the place of the run an unplug cut short there.
        StationSlot socket;
        socket.port = added.port;
        socket.path = WideToUtf8(unit.path);
        keptEnds_.erase(SocketOf(socket));
    }

    // The system said the unit went. A running one keeps its unit until its run ends (and is
    // recorded as unplugged); a probe under way is left to end on its own.
    void Gone(int id) {
        const auto it = units_.find(id);
        if (it == units_.end())
            return;
        StationUnit& unit = it->second;
        unit.gone = true;
        if (unit.stage == UnitStage::kRunning)
            return;
        if (unit.probe)
            abandoned_.push_back(std::move(unit.probe));
        Drop(it);
    }

    void Drop(std::map<int, StationUnit>::iterator it) {
        if (it->second.shown)
            Say(StationEvent::kRemoved, it->second.slot);
        units_.erase(it);
    }

    // Probes of units gone that have ended go; the others wait for the end of the station.
    void PruneAbandoned() {
        abandoned_.erase(std::remove_if(abandoned_.begin(), abandoned_.end(),
                                        [](const auto& probe) { return probe->Finished(); }),
                         abandoned_.end());
    }

    void LookAgain() {
        const Clock::time_point now = Clock::now();
        for (auto& entry : units_) {
            const UnitStage stage = entry.second.stage;
            if ((stage == UnitStage::kLooking || stage == UnitStage::kNoAccess) &&
                now >= entry.second.nextLook)
                Look(entry.second);
        }
    }

    // Whether an interface that cannot be looked at may be the station's product, by what the
    // system tells without an open (where it tells nothing: no).
    bool MayBeOurs(const StationUnit& unit) const {
        HidAttributes ids;
        if (!devices_.Backend().PeekAttributes(unit.path, &ids))
            return false;
        return Wanted(ids.vendorId, ids.productId, unit.port);
    }

    bool Wanted(std::uint16_t vendorId, std::uint16_t productId, const std::string& port) const {
        if (setup_.ids && (vendorId != setup_.ids->vendorId || productId != setup_.ids->productId))
            return false;
        return setup_.ports.empty() ||
               std::find(setup_.ports.begin(), setup_.ports.end(), port) != setup_.ports.end();
    }

    // The unit's one look without a report: attributes, report lengths and serial number.
    // One that fails is tried again; after kLookTries the unit fails until it is removed.
    void Look(StationUnit& unit) {
        HidBackend& backend = devices_.Backend();
        ScopedHidHandle query(backend, backend.Open(unit.path, HidAccess::kQuery));
        // A node may be refused a moment after it appears (udev has not applied its rule yet):
        // the board says so at once, and the look is tried again for as long as it is there.
        if (!query.IsValid() && backend.LastOpenError() == HidOpenError::kNoPermission) {
            if (unit.stage != UnitStage::kNoAccess && !MayBeOurs(unit)) {
                unit.stage = UnitStage::kNotOurs;
                return;
            }
            if (unit.stage != UnitStage::kNoAccess)
                ShowNoAccess(unit);
            unit.nextLook = Clock::now() + kLookRetry;
            return;
        }
        HidAttributes attributes;
        HidCaps caps;
        if (!query.IsValid() || !backend.GetAttributes(query.Get(), &attributes) ||
            !backend.GetCaps(query.Get(), &caps))
            return FailedLook(unit);
        Examined& seen = unit.seen;
        seen.mode = ModeForCaps(caps);
        seen.vendorId = attributes.vendorId;
        seen.productId = attributes.productId;
        seen.port = unit.port;
        if (seen.mode == kModeNone || !Wanted(seen.vendorId, seen.productId, seen.port)) {
            unit.stage = UnitStage::kNotOurs;
            return;
        }
        // Read once per unit (on Windows a request to the device), never to tell units apart.
        seen.hasSerialNumber =
            backend.GetSerialNumber(query.Get(), &seen.serialNumber) && !seen.serialNumber.empty();
        if (!seen.hasSerialNumber)
            seen.serialNumber.clear();
        StartProbe(unit);
    }

    void FailedLook(StationUnit& unit) {
        if (++unit.failedLooks < kLookTries) {
            unit.nextLook = Clock::now() + kLookRetry;
            return;
        }
        HidAttributes ids;
        if (!devices_.Backend().PeekAttributes(unit.path, &ids)) {
            // Whose it is cannot be told without the look (Windows lists an interface before
            // it opens): looked at again, less often, for as long as it is listed.
            unit.nextLook = Clock::now() + kLookRetry * kLookTries;
            return;
        }
        if (!Wanted(ids.vendorId, ids.productId, unit.port)) {
            unit.stage = UnitStage::kNotOurs;
            return;
        }
        unit.seen.vendorId = ids.vendorId;
        unit.seen.productId = ids.productId;
        unit.seen.port = unit.port;
        Show(unit, SlotState::kProbing);
        const auto now = std::chrono::system_clock::now();
        FailWithoutRun(unit, "the device cannot be opened; nothing was written", kCauseOpenFailed,
                       now, now);
    }

    StationSlot SlotOf(const StationUnit& unit) const {
        StationSlot slot;
        slot.port = unit.port;
        slot.path = WideToUtf8(unit.path);
        slot.vendorId = unit.seen.vendorId;
        slot.productId = unit.seen.productId;
        slot.serialNumber = unit.seen.hasSerialNumber ? WideToUtf8(unit.seen.serialNumber) : "";
        return slot;
    }

    // From now on on the board, attached (told once).
    void Show(StationUnit& unit, SlotState state, const std::string& detail = {}) {
        unit.slot = SlotOf(unit);
        unit.slot.state = state;
        if (!std::exchange(unit.shown, true))
            Say(StationEvent::kAttached, unit.slot, detail);
    }

    void ShowNoAccess(StationUnit& unit) {
        HidAttributes ids;
        if (devices_.Backend().PeekAttributes(unit.path, &ids)) {
            unit.seen.vendorId = ids.vendorId;
            unit.seen.productId = ids.productId;
        }
        unit.stage = UnitStage::kNoAccess;
        const std::string fix = "fix: " + devices_.PermissionFix();
        Show(unit, SlotState::kNoAccess, "no access (permission denied); " + fix);
        unit.slot.reason = fix;
    }

    void StartProbe(StationUnit& unit) {
        ProbeRequest request;
        request.path = unit.path;
        request.mode = unit.seen.mode;
        request.lock = inventory_.LockFor(unit.path);
        request.lastTry = Clock::now() + kProbePatience;
        unit.probe = std::make_unique<StationProbe>(devices_.Backend(), std::move(request));
        unit.stage = UnitStage::kProbing;
        Show(unit, SlotState::kProbing);
    }

    // Probes that ended: a device that answered may run; one that did not answer in its time
    // fails with a record of the attempt (unless that record would pass --count). A silent
    // one may have been pulled out: the system's list tells first.
    void HandleProbes() {
        std::vector<int> ended;
        bool anySilent = false;
        for (const auto& [id, unit] : units_) {
            if (unit.stage == UnitStage::kProbing && unit.probe->Finished()) {
                ended.push_back(id);
                anySilent = anySilent || unit.probe->Outcome() == ProbeOutcome::kSilent;
            }
        }
        if (anySilent)
            Scan();
        for (const int id : ended) {
            const auto it = units_.find(id);
            if (it != units_.end() && it->second.probe)
                ProbeEnded(it->second);
        }
    }

    void ProbeEnded(StationUnit& unit) {
        const std::unique_ptr<StationProbe> probe = std::move(unit.probe);
        switch (probe->Outcome()) {
            case ProbeOutcome::kAnswered:
                unit.listed = ListedOf(unit);
                unit.stage = UnitStage::kReady;
                break;
            case ProbeOutcome::kGone:
                // The listing tells whether it went; until then it is looked at again.
                unit.stage = UnitStage::kLooking;
                unit.nextLook = Clock::now() + kLookRetry;
                break;
            case ProbeOutcome::kSilent:
                if (StopsStarting() || CountReached()) {
                    NotRun(unit);
                    break;
                }
                FailWithoutRun(unit, "the device does not answer; nothing was written",
                               kCauseNoAnswer, probe->Started(), probe->Ended());
                break;
        }
    }

    ListedDevice ListedOf(const StationUnit& unit) {
        ListedDevice device;
        device.index = -1;
        device.node = std::make_shared<DeviceNode>();
        device.node->path = unit.path;
        device.node->vendorId = unit.seen.vendorId;
        device.node->productId = unit.seen.productId;
        device.node->mode = unit.seen.mode;
        device.node->lock = inventory_.LockFor(unit.path);
        device.hasSerialNumber = unit.seen.hasSerialNumber;
        device.serialNumber = unit.seen.serialNumber;
        device.port = unit.port;
        return device;
    }

    // The unit will not run in this session: the board says why.
    void NotRun(StationUnit& unit) {
        unit.stage = UnitStage::kDone;
        unit.slot.state = SlotState::kNotRun;
        unit.slot.reason = NotRunReason();
    }

    // Nothing but the probe (or an open) reached the device; it stays failed until removed.
    void FailWithoutRun(StationUnit& unit, const std::string& why, const char* cause,
                        std::chrono::system_clock::time_point started,
                        std::chrono::system_clock::time_point ended) {
        if (unit.listed.node == nullptr)
            unit.listed = ListedOf(unit);
        StationRun run;
        run.unit = unit.id;
        run.started = started;
        run.finished = ended;
        run.result.code = kResultFailed;
        run.result.message = why;
        run.result.outcome.cause = cause;
        run.result.startTime = run.started;
        run.result.endTime = run.finished;
        run.result.milliseconds =
            std::chrono::duration_cast<milliseconds>(run.finished - run.started).count();
        Say(StationEvent::kStarted, unit.slot);
        Finish(run);
    }

    void StartRuns() {
        const Clock::time_point now = Clock::now();
        for (auto& entry : units_) {
            StationUnit& unit = entry.second;
            if (unit.stage != UnitStage::kReady || unit.gone || now < unit.retryAt)
                continue;
            if (StopsStarting() || CountReached())
                return;
            Start(unit);
        }
    }

    // The slot keeps what it shows (checking, or waiting for another program) until the run
    // reports its first progress: a run may still wait for the device's hold.
    void Start(StationUnit& unit) {
        auto run = std::make_unique<StationRun>();
        run->unit = unit.id;
        run->jobSpec = setup_.jobSpec;
        run->jobSpec.skipIfSame = unit.heldElsewhere;
        run->started = std::chrono::system_clock::now();
        const int number = nextRun_++;
        unit.run = number;
        unit.stage = UnitStage::kRunning;
        if (!unit.heldElsewhere)
            Say(StationEvent::kStarted, unit.slot, setup_.startNote);
        StationRun& started = *run;
        runs_[number] = std::move(run);
        HidOpenError why = HidOpenError::kNone;
        if (!inventory_.Open(unit.listed, &started.target, &why))
            return FailBeforeStart(started, number, OpenFailure(why),
                                   why == HidOpenError::kGone ? kCauseUnplugged : kCauseOpenFailed,
                                   finished_);
        const std::string lockNote = started.target.LockNote();
        if (!lockNote.empty())
            face_.Detail(WideToUtf8(unit.path) + ": " + lockNote);
        try {
            started.worker = std::thread([this, &started, number] {
                WorkOnRun(started, number, progress_, finished_, interrupt_);
            });
        } catch (const std::system_error&) {
            FailBeforeStart(started, number, "no thread could be started for this device",
                            kCauseNoThread, finished_);
        }
    }

    std::string OpenFailure(HidOpenError why) const {
        switch (why) {
            case HidOpenError::kNoPermission:
                return "the device cannot be opened: permission denied; fix: " +
                       devices_.PermissionFix();
            case HidOpenError::kGone:
                return "the device is gone (unplugged?)";
            default:
                return "the device cannot be opened";
        }
    }

    void HandleFinishedRuns() {
        int number = 0;
        bool rescanned = false;
        while (finished_.Take(&number)) {
            std::unique_ptr<StationRun> run = std::move(runs_.at(number));
            runs_.erase(number);
            if (run->worker.joinable())
                run->worker.join();
            progress_.Forget(number);
            // A failure may be an unplug: the system's list tells.
            if (!run->result.ok && !run->result.interrupted && !rescanned) {
                Scan();
                rescanned = true;
            }
            if (run->inUse)
                WaitForOtherProgram(*run);
            else
                Finish(*run);
        }
    }

    // The device stays attached and waits; the next try compares first.
    void WaitForOtherProgram(const StationRun& run) {
        const auto it = units_.find(run.unit);
        StationUnit& unit = it->second;
        unit.stage = UnitStage::kReady;
        unit.slot.state = SlotState::kWaiting;
        unit.slot.reason = kDeviceInUseText;
        unit.retryAt = Clock::now() + kHeldRetry;
        if (!unit.heldElsewhere)
            Say(StationEvent::kWaiting, unit.slot, kDeviceInUseText);
        unit.heldElsewhere = true;
        if (unit.gone)
            Drop(it);
    }

    RecordResult OutcomeOf(const StationRun& run, const StationUnit& unit) const {
        if (run.result.ok)
            return RecordResult::kOk;
        if (run.result.interrupted)
            return RecordResult::kStopped;
        return unit.gone ? RecordResult::kUnplugged : RecordResult::kFailed;
    }

    void Finish(const StationRun& run) {
        const auto it = units_.find(run.unit);
        StationUnit& unit = it->second;
        StationRecord record;
        record.device = IdentityOf(unit.listed);
        record.device.index = -1;  // a place in `list` means nothing to a station
        record.device.port = unit.port;
        record.result = run.result;
        record.outcome = OutcomeOf(run, unit);
        record.operation = IsBurn(setup_.jobSpec) ? "burn" : "verify";
        record.started = run.started;
        record.finished = run.finished;
        record.host = setup_.session.host;
        record.session = &setup_.session;
        record.image = &setup_.image;
        record.before = run.before;
        record.after = run.after;
        // Every finished run gets its record tried, also after one could not be written.
        const bool recorded = setup_.log == nullptr || WriteRecord(StationRecordLine(record));
        const std::string detail = recorded ? "" : "the record could not be written";
        // Only now, with the record on the disk, does the board show the result.
        ++finishedCount_;
        unit.stage = UnitStage::kDone;
        StationSlot& slot = unit.slot;
        slot.unrecorded = !recorded;
        slot.percent = 0;
        switch (record.outcome) {
            case RecordResult::kOk:
                ++ok_;
                slot.state = SlotState::kOk;
                slot.reason.clear();
                break;
            case RecordResult::kStopped:
                ++stopped_;
                slot.state = SlotState::kStopped;
                slot.reason = run.result.message;
                break;
            case RecordResult::kFailed:
            case RecordResult::kUnplugged:
                ++failed_;
                slot.state = SlotState::kFailed;
                slot.reason = record.outcome == RecordResult::kUnplugged
                                  ? "unplugged during the run (" + run.result.message + ")"
                                  : run.result.message;
                break;
        }
        CountInARow(record.outcome, run.result.message);
        const std::string eventDetail =
            record.outcome == RecordResult::kOk
                ? run.result.message + (detail.empty() ? "" : "; " + detail)
                : detail;
        CountFirstPass(unit, record.outcome);
        Say(StationEvent::kFinished, slot, eventDetail);
        devices_.Persist();
        if (!unit.gone)
            return;
        // Taken off before its run ended: the socket shows how until the next unit comes.
        if (record.outcome == RecordResult::kUnplugged) {
            StationSlot kept = slot;
            kept.unplugged = true;
            keptEnds_[SocketOf(kept)] = kept;
        }
        Drop(it);
    }

    // A unit's first run of the session that ended by itself (ok or failed) is its first
    // pass: a unit is a serial number, or the plug of a device that has none. A run stopped
    // or taken off before it ended is interrupted and counts neither way, as in the report.
    void CountFirstPass(const StationUnit& unit, RecordResult outcome) {
        const std::string key = unit.listed.hasSerialNumber
                                    ? "serial\n" + WideToUtf8(unit.listed.serialNumber)
                                    : "plug\n" + std::to_string(unit.id);
        firstPass_.Count(key, outcome);
    }

    // Failures in a row point at the fixture or the image, not at the devices: after
    // --stop-after-failures of them no new run starts. An unplug during a run says nothing
    // either way; a run stopped by Ctrl+C neither.
    void CountInARow(RecordResult outcome, const std::string& message) {
        if (outcome == RecordResult::kUnplugged)
            ++unplugged_;
        if (outcome == RecordResult::kOk)
            failuresInARow_ = 0;
        if (outcome != RecordResult::kFailed)
            return;
        ++failuresInARow_;
        lastFailure_ = message;
        if (!setup_.stopAfterFailures || tooManyFailures_ ||
            failuresInARow_ < *setup_.stopAfterFailures)
            return;
        tooManyFailures_ = true;
        face_.Message("stopping: " + FailuresInARowText() +
                      "; no new runs start, the running ones finish: check the fixture and "
                      "the image");
    }

    // Appends the record to the log. One that cannot be written stops new runs, is said on
    // stderr and printed there whole, so that the engineer can keep it.
    bool WriteRecord(const std::string& line) {
        std::string error;
        if (setup_.log->Append(line, &error))
            return true;
        const bool first = logError_.empty();
        logError_ = error;
        ++unwrittenRecords_;
        face_.RecordLost(error, first, line);
        return false;
    }

    // The station burns the bytes it checked at start; a file changed since is told once.
    void CheckImageFile() {
        if (imageChangeTold_)
            return;
        CheckedImage now;
        std::string error;
        const bool loaded = LoadCheckedImage(*setup_.files, setup_.image.path, &now, &error);
        if (loaded && now.sha256 == setup_.image.image.sha256)
            return;
        imageChangeTold_ = true;
        face_.Message("warning: " + WideToUtf8(setup_.image.path) +
                      (loaded ? " changed on disk" : " cannot be read any more") +
                      " since the station started; it keeps burning the image it checked then "
                      "(sha256 " +
                      setup_.image.image.sha256.substr(0, 12) + ")");
    }

    std::string Tally() const {
        std::string text = TallyText(ok_, failed_, static_cast<int>(runs_.size()));
        if (stopped_ > 0)
            text += ", stopped " + std::to_string(stopped_);
        return text;
    }

    // What the board's header and the first event line say.
    BoardHeader Header() const {
        BoardHeader header;
        const CheckedImage& image = setup_.image.image;
        header.imagePath = imagePathText_;
        header.imageSize = image.Size();
        header.hasTexts = image.hasHeader;
        header.revision = WideToUtf8(image.revision);
        header.build = WideToUtf8(image.build);
        header.sha256 = image.sha256;
        if (setup_.ids)
            header.product = IdsText(*setup_.ids);
        header.ports = setup_.ports;
        if (setup_.log != nullptr)
            header.recordsPath = recordsPathText_;
        header.note = setup_.startNote;
        header.ok = ok_;
        header.failed = failed_;
        header.stopped = stopped_;
        header.running = static_cast<int>(runs_.size());
        header.unwrittenRecords = unwrittenRecords_;
        if (setup_.sender != nullptr) {
            const SendingView sending = SendingViewOf(setup_.sender->Status(), setup_.files,
                                                      std::chrono::system_clock::now());
            header.sending = sending.text;
            header.sendingRoute = setup_.sender->Route();
            header.sendingLate = sending.late;
        }
        header.firstPassUnits = firstPass_.Units();
        header.firstPassOk = firstPass_.Ok();
        return header;
    }

    // An event line when the records' sender changed its state.
    void SaySending() {
        if (setup_.sender == nullptr)
            return;
        const std::string line = sendingEvents_.Next(setup_.sender->Status(), setup_.files);
        if (!line.empty())
            face_.Sending(line);
    }

    // Why devices attached but not run at the end were not run.
    std::string NotRunReason() const {
        if (Interrupted())
            return "the station was stopped";
        if (!logError_.empty())
            return "no runs after a record could not be written";
        if (StopCause() == StopReason::kFailuresInARow)
            return "the station stopped after " + std::to_string(*setup_.stopAfterFailures) +
                   " failures in a row";
        if (setup_.count && CountReached())
            return setup_.countName + " " + std::to_string(*setup_.count) + " reached";
        return "the station started no more runs";
    }

    // The board: every unit shown, with each running one's phase, and the ends of runs an
    // unplug cut short at sockets no unit has taken since. ended: the station's last board,
    // where a device that did not run says so instead of waiting.
    void Draw(bool ended = false) {
        if (!face_.ShowsBoard())
            return;
        StationBoard board;
        board.ended = ended;
        std::set<std::string> taken;
        for (auto& entry : units_) {
            StationUnit& unit = entry.second;
            if (!unit.shown)
                continue;
            RunPhase phase = RunPhase::kWrite;
            int percent = 0;
            if (unit.stage == UnitStage::kRunning && progress_.Get(unit.run, &phase, &percent)) {
                unit.slot.state = StateOf(phase);
                unit.slot.percent = percent;
                unit.slot.reason.clear();
            }
            const bool waits = unit.stage == UnitStage::kProbing ||
                               unit.stage == UnitStage::kReady || unit.stage == UnitStage::kLooking;
            if (ended && waits) {
                unit.slot.state = SlotState::kNotRun;
                unit.slot.reason = NotRunReason();
            }
            board.slots.push_back(unit.slot);
            taken.insert(SocketOf(unit.slot));
        }
        for (const auto& [socket, slot] : keptEnds_) {
            if (taken.count(socket) == 0)
                board.slots.push_back(slot);
        }
        board.header = Header();
        face_.Board(board);
    }

    DeviceSource& devices_;
    const StationSetup& setup_;
    StationFace& face_;
    const StationStop& stop_;
    const std::atomic<bool> neverStopped_{false};
    const std::atomic<bool>& interrupt_;
    // The header's paths, made whole once: the board is drawn every tick.
    const std::string imagePathText_;
    const std::string recordsPathText_;
    DeviceInventory inventory_;
    StationProgress progress_;
    SendingEvents sendingEvents_;
    FinishedRuns finished_;
    UnitTable table_;
    std::map<int, StationUnit> units_;  // by unit id, in the order they arrived
    // Runs an unplug cut short, by socket, until the next unit arrives there.
    std::map<std::string, StationSlot> keptEnds_;
    // Probes of units that went while their probe waited on the device.
    std::vector<std::unique_ptr<StationProbe>> abandoned_;
    std::map<int, std::unique_ptr<StationRun>> runs_;  // running, by run number
    int nextRun_ = 0;
    int finishedCount_ = 0;
    int ok_ = 0;
    int failed_ = 0;
    int stopped_ = 0;
    int unplugged_ = 0;
    int failuresInARow_ = 0;
    std::string lastFailure_;
    bool tooManyFailures_ = false;  // latched: an ok run after it does not start runs again
    std::optional<StopReason> stopReason_;
    std::string logError_;
    int unwrittenRecords_ = 0;
    FirstPassTally firstPass_;
    bool imageChangeTold_ = false;
};

}  // namespace

StationEnd RunStation(DeviceSource& devices, const StationSetup& setup, StationFace& face,
                      const StationStop& stop) {
    return Station(devices, setup, face, stop).Run();
}
