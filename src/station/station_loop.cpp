#include "station/station_loop.h"

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "station/failure_cause.h"
#include "station/device_inventory.h"
#include "station/result_code.h"
#include "station/sending_view.h"
#include "station/station_board.h"
#include "station/station_counts.h"
#include "station/station_records.h"
#include "station/station_runs.h"
#include "station/station_units.h"
#include "text/utf8.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long the main thread waits for the system's word before it looks at finished runs.
constexpr milliseconds kTick(50);
// Rescans: often without a device watch (simulated devices), rarely beside one.
constexpr milliseconds kRescanWithoutWatch(250);
constexpr milliseconds kRescanBesideWatch(2000);
// A run that failed while its device is still listed waits this long for the system's word
// that the device is gone: a device pulled out is dead before its removal is announced, and
// its run then ended in a failed write or read that is in truth an unplug.
constexpr milliseconds kUnplugSettle(1500);
// How often the image file is looked at for changes.
constexpr milliseconds kImageCheckInterval(1000);
// A device answers its probe within this time from when it was first seen, or it fails: a
// board may need a moment after it is plugged in.
constexpr milliseconds kProbePatience(3000);
// How often a device another program holds is tried again.
constexpr milliseconds kHeldRetry(1000);

// The composition: the system's word goes to the units, a unit that is the station's to its
// probe, one that answered to its run, a finished run to its record, then to the counts and
// the board; the face hears each step.
class Station {
  public:
    Station(DeviceSource& devices, const StationSetup& setup, StationFace& face,
            const StationStop& stop)
        : devices_(devices),
          setup_(setup),
          face_(face),
          records_(setup.log,
                   [&face](const std::string& error, bool first, const std::string& line) {
                       face.RecordLost(error, first, line);
                   }),
          counts_(setup.count, setup.stopAfterFailures),
          stops_(stop, setup, counts_, records_),
          header_(setup),
          inventory_(devices.Backend()),
          units_(devices.Backend(), UnitFilter{setup.ids, setup.ports}),
          runs_(stops_.Interrupt()) {}

    StationEnd Run() {
        // Without its start record a shift cannot be traced: no device is touched.
        if (records_.Kept() && !records_.Write(SessionStartLine(setup_.session))) {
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
            if (stops_.Interrupted() && !interruptSeen) {
                interruptSeen = true;
                face_.StopSeen();
            }
            if (!stopReason_)
                stopReason_ = stops_.Cause();
            if (stopReason_ && runs_.Running() == 0 && settling_.empty())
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
        end.leftProbes = probes_.Leave();
        return end;
    }

  private:
    // The station's last words: its tally on the screen and its stop record in the log.
    StationEnd Stop() {
        face_.Ended("station stopped: " + counts_.Tally(runs_.Running()));
        devices_.Persist();
        StationEnd end;
        end.reason = stopReason_.value_or(StopReason::kInterrupted);
        end.anyFailed = counts_.Failed() > 0;
        end.recordLost = records_.AnyLost();
        end.stopAsked = stops_.Interrupted();
        if (!records_.Kept())
            return end;
        SessionStop stop;
        stop.stopped = std::chrono::system_clock::now();
        stop.reason = end.reason;
        stop.message = stops_.Message(stop.reason,
                                      [this](StopReason reason) { return face_.StopText(reason); });
        stop.exitCode = face_.EndCode(end);
        stop.tally = counts_.SessionCounts(records_.Unwritten());
        if (!records_.Write(SessionStopLine(setup_.session, stop)))
            end.recordLost = true;
        return end;
    }

    void Say(StationEvent event, const StationSlot& slot, const std::string& detail = {}) {
        face_.Event(event, slot, detail);
    }

    bool MayStart() const { return stops_.MayStart(runs_.Running()); }

    // The system's word, in its order: removal notices, then the listing, which ends the
    // units whose plug it lacks and brings in the plugs it has not seen. Nothing is sent to a
    // device; a unit is looked at once, when it arrives.
    void Scan(const std::vector<PlugRemoval>& removals = {}) {
        devices_.Refresh();
        for (const std::string& problem : devices_.TakeProblems())
            face_.Message(problem + "; the device is left out");
        for (const int id : units_.Removed(removals))
            Gone(id);
        std::vector<int> born;
        for (const int id : units_.Listed(&born))
            Gone(id);
        // The next unit at a socket takes the place of the run an unplug cut short there.
        for (const int id : born)
            keptEnds_.Free(SlotOf(*units_.Find(id)));
        LookAgain();
        probes_.Prune();
    }

    // The system said the unit went. A running one keeps its unit until its run ends (and is
    // recorded as unplugged); a probe under way is left to end on its own.
    void Gone(int id) {
        StationUnit* unit = units_.Find(id);
        if (unit == nullptr)
            return;
        unit->gone = true;
        if (unit->stage == UnitStage::kRunning)
            return;
        probes_.Abandon(id);
        Drop(*unit);
    }

    void Drop(const StationUnit& unit) {
        if (unit.shown)
            Say(StationEvent::kRemoved, unit.slot);
        units_.Erase(unit.id);
    }

    void LookAgain() {
        for (const int id : units_.DueForLook(Clock::now())) {
            StationUnit* found = units_.Find(id);
            if (found == nullptr)
                continue;
            StationUnit& unit = *found;
            switch (units_.Look(unit)) {
                case LookResult::kLater:
                case LookResult::kNotOurs:
                    break;
                case LookResult::kNoAccess:
                    ShowNoAccess(unit);
                    break;
                case LookResult::kOurs:
                    StartProbe(unit);
                    break;
                case LookResult::kCannotOpen: {
                    Show(unit, SlotState::kProbing);
                    const auto now = std::chrono::system_clock::now();
                    FailWithoutRun(unit, "the device cannot be opened; nothing was written",
                                   kCauseOpenFailed, now, now);
                    break;
                }
            }
        }
    }

    // From now on on the board, attached (told once).
    void Show(StationUnit& unit, SlotState state, const std::string& detail = {}) {
        unit.slot = SlotOf(unit);
        unit.slot.state = state;
        if (!std::exchange(unit.shown, true))
            Say(StationEvent::kAttached, unit.slot, detail);
    }

    void ShowNoAccess(StationUnit& unit) {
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
        probes_.Start(unit.id, devices_.Backend(), std::move(request));
        unit.stage = UnitStage::kProbing;
        Show(unit, SlotState::kProbing);
    }

    // Probes that ended: a device that answered may run; one that did not answer in its time
    // fails with a record of the attempt (unless that record would pass --count). A silent
    // one may have been pulled out: the system's list tells first.
    void HandleProbes() {
        bool anySilent = false;
        auto ended = probes_.TakeFinished(&anySilent);
        if (anySilent)
            Scan();
        for (auto& [id, probe] : ended) {
            if (StationUnit* unit = units_.Find(id))
                ProbeEnded(*unit, *probe);
        }
    }

    void ProbeEnded(StationUnit& unit, const StationProbe& probe) {
        switch (probe.Outcome()) {
            case ProbeOutcome::kAnswered:
                unit.listed = ListedOf(unit, inventory_.LockFor(unit.path));
                unit.stage = UnitStage::kReady;
                break;
            case ProbeOutcome::kGone:
                // The listing tells whether it went; until then it is looked at again.
                units_.LookAgainSoon(unit);
                break;
            case ProbeOutcome::kSilent:
                if (!MayStart()) {
                    NotRun(unit);
                    break;
                }
                FailWithoutRun(unit, "the device does not answer; nothing was written",
                               kCauseNoAnswer, probe.Started(), probe.Ended());
                break;
        }
    }

    // The unit will not run in this session: the board says why.
    void NotRun(StationUnit& unit) {
        unit.stage = UnitStage::kDone;
        unit.slot.state = SlotState::kNotRun;
        unit.slot.reason = stops_.NotRunReason(runs_.Running());
    }

    // Nothing but the probe (or an open) reached the device; it stays failed until removed.
    void FailWithoutRun(StationUnit& unit, const std::string& why, const char* cause,
                        std::chrono::system_clock::time_point started,
                        std::chrono::system_clock::time_point ended) {
        if (unit.listed.node == nullptr)
            unit.listed = ListedOf(unit, inventory_.LockFor(unit.path));
        Say(StationEvent::kStarted, unit.slot);
        Finish(RunNotStarted(unit.id, why, cause, started, ended));
    }

    void StartRuns() {
        const Clock::time_point now = Clock::now();
        for (auto& entry : units_.All()) {
            StationUnit& unit = entry.second;
            if (unit.stage != UnitStage::kReady || unit.gone || now < unit.retryAt)
                continue;
            if (!MayStart())
                return;
            Start(unit);
        }
    }

    // The slot keeps what it shows (checking, or waiting for another program) until the run
    // reports its first progress: a run may still wait for the device's hold.
    void Start(StationUnit& unit) {
        JobSpec job = setup_.jobSpec;
        job.skipIfSame = unit.heldElsewhere;
        unit.stage = UnitStage::kRunning;
        if (!unit.heldElsewhere)
            Say(StationEvent::kStarted, unit.slot, setup_.startNote);
        std::string lockNote;
        unit.run =
            runs_.Start(unit.id, job, unit.listed, inventory_, devices_.PermissionFix(), &lockNote);
        if (!lockNote.empty())
            face_.Detail(WideToUtf8(unit.path) + ": " + lockNote);
    }

    void HandleFinishedRuns() {
        bool rescanned = false;
        while (std::unique_ptr<StationRun> run = runs_.TakeFinished()) {
            // A failure may be an unplug: the system's list tells.
            const bool failed = !run->result.ok && !run->result.interrupted;
            if (failed && !rescanned) {
                Scan();
                rescanned = true;
            }
            if (run->inUse)
                WaitForOtherProgram(*run);
            else if (failed && !units_.Find(run->unit)->gone)
                settling_.push_back({std::move(run), Clock::now() + kUnplugSettle});
            else
                Finish(*run);
        }
        // Failed runs whose device the system has since said gone end as unplugged; the
        // others as failed once the system had its time to say so.
        const Clock::time_point now = Clock::now();
        for (auto it = settling_.begin(); it != settling_.end();) {
            if (units_.Find(it->run->unit)->gone || now >= it->until) {
                const std::unique_ptr<StationRun> run = std::move(it->run);
                it = settling_.erase(it);
                Finish(*run);
            } else {
                ++it;
            }
        }
    }

    // The device stays attached and waits; the next try compares first.
    void WaitForOtherProgram(const StationRun& run) {
        StationUnit& unit = *units_.Find(run.unit);
        unit.stage = UnitStage::kReady;
        unit.slot.state = SlotState::kWaiting;
        unit.slot.reason = kDeviceInUseText;
        unit.retryAt = Clock::now() + kHeldRetry;
        if (!unit.heldElsewhere)
            Say(StationEvent::kWaiting, unit.slot, kDeviceInUseText);
        unit.heldElsewhere = true;
        if (unit.gone)
            Drop(unit);
    }

    void Finish(const StationRun& run) {
        StationUnit& unit = *units_.Find(run.unit);
        const RecordResult outcome = OutcomeOf(run.result, unit.gone);
        // Every finished run gets its record tried, also after one could not be written.
        const bool recorded =
            !records_.Kept() || records_.Write(StationRecordLine(
                                    RecordOf(run, unit.listed, unit.port, outcome, setup_)));
        const std::string detail = recorded ? "" : "the record could not be written";
        // Only now, with the record on the disk, does the board show the result.
        unit.stage = UnitStage::kDone;
        ShowEnd(&unit.slot, outcome, run.result.message, recorded);
        // Failures in a row point at the fixture or the image: after --stop-after-failures
        // of them no new run starts.
        if (counts_.Count(outcome, run.result.message, FirstPassKey(unit)))
            face_.Message("stopping: " + counts_.FailuresInARowText() +
                          "; no new runs start, the running ones finish: check the fixture "
                          "and the image");
        const std::string eventDetail =
            outcome == RecordResult::kOk
                ? run.result.message + (detail.empty() ? "" : "; " + detail)
                : detail;
        Say(StationEvent::kFinished, unit.slot, eventDetail);
        devices_.Persist();
        if (!unit.gone)
            return;
        // Taken off before its run ended: the socket shows how until the next unit comes.
        if (outcome == RecordResult::kUnplugged)
            keptEnds_.Keep(unit.slot);
        Drop(unit);
    }

    // The station burns the bytes it checked at start; a file changed since is told once.
    void CheckImageFile() {
        if (imageChangeTold_)
            return;
        const std::string warning = ImageChangeWarning(*setup_.files, setup_.image);
        if (warning.empty())
            return;
        imageChangeTold_ = true;
        face_.Message(warning);
    }

    BoardHeader Header() const {
        return header_.Of(counts_, runs_.Running(), records_.Unwritten());
    }

    // An event line when the records' sender changed its state.
    void SaySending() {
        if (setup_.sender == nullptr)
            return;
        const std::string line = sendingEvents_.Next(setup_.sender->Status(), setup_.files);
        if (!line.empty())
            face_.Sending(line);
    }

    void Draw(bool ended = false) {
        if (!face_.ShowsBoard())
            return;
        StationBoard board;
        board.ended = ended;
        const std::string notRun = ended ? stops_.NotRunReason(runs_.Running()) : "";
        board.slots = BoardSlots(units_.All(), runs_, keptEnds_, ended, notRun);
        board.header = Header();
        face_.Board(board);
    }

    DeviceSource& devices_;
    const StationSetup& setup_;
    StationFace& face_;
    StationRecords records_;
    StationCounts counts_;
    StationStops stops_;
    const StationHeader header_;
    DeviceInventory inventory_;
    StationUnits units_;
    StationProbes probes_;
    StationRuns runs_;
    SendingEvents sendingEvents_;
    KeptEnds keptEnds_;
    // Failed runs waiting for the system's word on whether their device was pulled out.
    struct SettlingRun {
        std::unique_ptr<StationRun> run;
        Clock::time_point until;
    };
    std::vector<SettlingRun> settling_;
    std::optional<StopReason> stopReason_;
    bool imageChangeTold_ = false;
};

}  // namespace

int EndResultCode(const StationEnd& end) {
    if (end.stopAsked)
        return kResultInterrupted;
    if (end.recordLost)
        return kResultImageRefused;
    return end.anyFailed ? kResultFailed : kResultOk;
}

StationEnd RunStation(DeviceSource& devices, const StationSetup& setup, StationFace& face,
                      const StationStop& stop) {
    return Station(devices, setup, face, stop).Run();
}
