#include "station/station_loop.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cwctype>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "station/device_identity.h"
#include "station/device_inventory.h"
#include "station/result_code.h"
#include "station/sending_view.h"
#include "station/station_probe.h"
#include "system/fs_path.h"
#include "device/device_link.h"
#include "device/device_lock.h"
#include "device/scoped_hid_handle.h"
#include "text/utf8.h"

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

// Each run's phase and percentage, reported from its worker, read by the main thread.
class StationProgress : public ProgressDisplay {
  public:
    void Update(int run, RunPhase phase, int position, int total) override {
        std::lock_guard<std::mutex> lock(stateMutex_);
        Progress& progress = runs_[run];
        progress.started = true;
        progress.phase = phase;
        progress.percent =
            total > 0 ? static_cast<int>(static_cast<long long>(position) * 100 / total) : 100;
    }

    // A finished run's entry goes: a station runs for weeks.
    void Forget(int run) {
        std::lock_guard<std::mutex> lock(stateMutex_);
        runs_.erase(run);
    }

    bool Get(int run, RunPhase* phase, int* percent) {
        std::lock_guard<std::mutex> lock(stateMutex_);
        const auto it = runs_.find(run);
        if (it == runs_.end() || !it->second.started)
            return false;
        *phase = it->second.phase;
        *percent = it->second.percent;
        return true;
    }

  private:
    struct Progress {
        bool started = false;
        RunPhase phase = RunPhase::kWrite;
        int percent = 0;
    };
    std::mutex stateMutex_;
    std::map<int, Progress> runs_;
};

// Run numbers of finished runs, from the workers to the main thread.
class FinishedRuns {
  public:
    void Add(int run) {
        std::lock_guard<std::mutex> lock(mutex_);
        runs_.push_back(run);
    }
    bool Take(int* run) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (runs_.empty())
            return false;
        *run = runs_.front();
        runs_.pop_front();
        return true;
    }

  private:
    std::mutex mutex_;
    std::deque<int> runs_;
};

RecordTexts ReadTexts(const DeviceTarget& target) {
    RecordTexts texts;
    texts.revision = ReadDeviceRevision(target);
    texts.known = texts.revision != kNoEepromText;
    texts.build = texts.known ? ReadDeviceBuild(target) : std::wstring();
    return texts;
}

// One run on one device, on its own thread.
struct StationRun {
    std::string key;
    DeviceTarget target;
    std::thread worker;
    RecordTexts before;
    RecordTexts after;
    JobSpec jobSpec;
    bool inUse = false;  // another program holds the device: not started
    JobResult result;
    std::chrono::system_clock::time_point started;
    std::chrono::system_clock::time_point finished;
};

// An attached device: seen in the last enumeration, or still running after it went.
struct AttachedDevice {
    std::string key;       // its own, for as long as it is attached
    std::string identity;  // port, path, serial number and plug
    ListedDevice listed;
    std::string port;
    StationSlot slot;
    bool present = true;
    bool unplugSeen = false;  // the system said it went: what is at its path now is new
    bool running = false;
    bool done = false;  // ran; not again until unplugged
    int run = -1;
    // Another program held it: tried again from this time on, comparing first, so that a
    // device the other program has just burned with this image is not burned twice.
    bool heldElsewhere = false;
    Clock::time_point retryAt;
};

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
            std::vector<std::wstring> removed;
            if (watch) {
                changed = watch->WaitForChange(kTick);
                removed = watch->TakeRemovedPaths();
            } else {
                std::this_thread::sleep_for(kTick);
            }
            const Clock::time_point now = Clock::now();
            if (changed || now - lastScan >= (watch ? kRescanBesideWatch : kRescanWithoutWatch)) {
                Scan(removed);
                lastScan = now;
            }
            if (now - lastImageCheck >= kImageCheckInterval) {
                CheckImageFile();
                lastImageCheck = now;
            }
        }
        Draw(true);
        return Stop();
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

    StationSlot SlotOf(const ListedDevice& device, const std::string& port) const {
        StationSlot slot;
        slot.port = port;
        slot.path = WideToUtf8(device.node->path);
        slot.vendorId = device.VendorId();
        slot.productId = device.ProductId();
        slot.serialNumber = device.hasSerialNumber ? WideToUtf8(device.serialNumber) : "";
        return slot;
    }

    // An interface looked at for the station without a report sent: it has 65-byte reports
    // and passes the station's selection.
    struct Examined {
        std::uint16_t vendorId = 0;
        std::uint16_t productId = 0;
        ReportMode mode = kModeNone;
        std::string port;
        std::string plugId;
        bool hasSerialNumber = false;
        std::wstring serialNumber;
    };

    // A device is the same while its port, path, serial number and plug stay: what comes
    // back after an unplug is a new unit, even at the same port and path with the same serial
    // number (where the system numbers its plugs, or its watch saw the removal).
    static std::string UnitIdentity(const std::wstring& path, const Examined& seen) {
        return seen.port + '\n' + WideToUtf8(path) + '\n' +
               (seen.hasSerialNumber ? WideToUtf8(seen.serialNumber) : std::string()) + '\n' +
               seen.plugId;
    }

    // A new interface whose probe runs on its own thread.
    struct PendingProbe {
        std::wstring path;
        Examined seen;
        std::string identity;
        bool present = true;   // not seen gone
        bool seenNow = false;  // listed in the enumeration under way
        std::unique_ptr<StationProbe> probe;
    };

    // What an interface shows without a report: attributes, report lengths, port, serial
    // number and plug. False when it is none of the station's.
    bool Examine(const std::wstring& path, Examined* seen) {
        HidBackend& backend = devices_.Backend();
        ScopedHidHandle query(backend, backend.Open(path, HidAccess::kQuery));
        HidAttributes attributes;
        HidCaps caps;
        if (!query.IsValid() || !backend.GetAttributes(query.Get(), &attributes) ||
            !backend.GetCaps(query.Get(), &caps))
            return false;
        seen->mode = ModeForCaps(caps);
        if (seen->mode == kModeNone)
            return false;
        seen->vendorId = attributes.vendorId;
        seen->productId = attributes.productId;
        if (setup_.ids &&
            (seen->vendorId != setup_.ids->vendorId || seen->productId != setup_.ids->productId))
            return false;
        if (!backend.GetPort(path, &seen->port))
            seen->port.clear();
        if (!setup_.ports.empty() &&
            std::find(setup_.ports.begin(), setup_.ports.end(), seen->port) == setup_.ports.end())
            return false;
        seen->hasSerialNumber = backend.GetSerialNumber(query.Get(), &seen->serialNumber) &&
                                !seen->serialNumber.empty();
        if (!backend.GetPlugId(path, &seen->plugId))
            seen->plugId.clear();
        return true;
    }

    // Interface paths compare without case (Windows' are case-insensitive; a removal notice
    // may spell one otherwise than the list).
    static bool SamePath(const std::wstring& a, const std::wstring& b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
                   return std::towlower(x) == std::towlower(y);
               });
    }

    // The attached unit of this identity that has not been seen unplugged.
    AttachedDevice* FindUnit(const std::string& identity) {
        for (auto& entry : attached_) {
            if (entry.second.identity == identity && !entry.second.unplugSeen)
                return &entry.second;
        }
        return nullptr;
    }

    // Enumerates afresh without sending anything: a new interface gets its probe at once on a
    // thread of its own; devices gone are removed (a running one once its run has ended).
    // A path a run is using is not examined (the run's exchanges are its own). `removed`:
    // paths the system said went away since the last scan; whatever is there now is new.
    void Scan(const std::vector<std::wstring>& removed = {}) {
        devices_.Refresh();
        for (const std::string& problem : devices_.TakeProblems())
            face_.Message(problem + "; the device is left out");
        HidBackend& backend = devices_.Backend();
        for (const std::wstring& path : removed) {
            for (auto& entry : attached_) {
                if (SamePath(entry.second.listed.node->path, path))
                    entry.second.unplugSeen = true;
            }
            for (PendingProbe& pending : probes_) {
                if (SamePath(pending.path, path))
                    pending.present = false;
            }
        }
        for (auto& entry : attached_)
            entry.second.present = false;
        for (PendingProbe& pending : probes_)
            pending.seenNow = false;
        const std::vector<std::wstring> paths = backend.ListInterfaces();
        for (const std::wstring& path : paths) {
            if (busy_.count(path) != 0)
                continue;
            Examined seen;
            if (!Examine(path, &seen))
                continue;
            const std::string identity = UnitIdentity(path, seen);
            if (AttachedDevice* known = FindUnit(identity)) {
                known->present = true;
                continue;
            }
            auto probing = std::find_if(probes_.begin(), probes_.end(), [&](const auto& p) {
                return p.identity == identity && p.present;
            });
            if (probing != probes_.end()) {
                probing->seenNow = true;
                continue;
            }
            StartProbe(path, seen, identity);
        }
        // A probe of a device that is not listed any more is of no use.
        for (PendingProbe& pending : probes_)
            pending.present = pending.present && pending.seenNow;
        // A running device is left out of the enumerations; it is there while its path is
        // listed and opens (an open sends nothing).
        for (auto& entry : attached_) {
            const std::wstring& path = entry.second.listed.node->path;
            if (entry.second.running)
                entry.second.present =
                    !entry.second.unplugSeen &&
                    std::find(paths.begin(), paths.end(), path) != paths.end() &&
                    ScopedHidHandle(backend, backend.Open(path, HidAccess::kQuery)).IsValid();
        }
        for (auto it = attached_.begin(); it != attached_.end();) {
            if (it->second.present || it->second.running) {
                ++it;
                continue;
            }
            Say(StationEvent::kRemoved, it->second.slot);
            it = attached_.erase(it);
        }
    }

    void StartProbe(const std::wstring& path, const Examined& seen, const std::string& identity) {
        PendingProbe pending;
        pending.path = path;
        pending.seen = seen;
        pending.identity = identity;
        pending.seenNow = true;
        ProbeRequest request;
        request.path = path;
        request.mode = seen.mode;
        request.lock = inventory_.LockFor(path);
        request.lastTry = Clock::now() + kProbePatience;
        pending.probe = std::make_unique<StationProbe>(devices_.Backend(), std::move(request));
        probes_.push_back(std::move(pending));
    }

    // Probes that ended: a device that answered is attached and runs; one still there that
    // did not answer in its time is attached as failed, with a record of the attempt.
    void HandleProbes() {
        for (auto it = probes_.begin(); it != probes_.end();) {
            if (!it->probe->Finished()) {
                ++it;
                continue;
            }
            PendingProbe pending = std::move(*it);
            it = probes_.erase(it);
            const ProbeOutcome outcome = pending.probe->Outcome();
            if (!pending.present || outcome == ProbeOutcome::kGone)
                continue;
            if (outcome == ProbeOutcome::kSilent && StopsStarting())
                continue;
            ListedDevice device;
            device.index = -1;
            device.node = std::make_shared<DeviceNode>();
            device.node->path = pending.path;
            device.node->vendorId = pending.seen.vendorId;
            device.node->productId = pending.seen.productId;
            device.node->mode = pending.seen.mode;
            device.node->lock = inventory_.LockFor(pending.path);
            device.hasSerialNumber = pending.seen.hasSerialNumber;
            device.serialNumber = pending.seen.serialNumber;
            device.port = pending.seen.port;
            AttachedDevice& attached = Attach(pending.identity, device, pending.seen.port);
            if (outcome == ProbeOutcome::kAnswered)
                continue;
            // Nothing but the probe was sent to it; it stays failed until unplugged.
            StationRun run;
            run.key = attached.key;
            run.started = pending.probe->Started();
            run.finished = pending.probe->Ended();
            run.result.code = kResultFailed;
            run.result.message = "the device does not answer; nothing was written";
            run.result.startTime = run.started;
            run.result.endTime = run.finished;
            run.result.milliseconds =
                std::chrono::duration_cast<milliseconds>(run.finished - run.started).count();
            Say(StationEvent::kStarted, attached.slot);
            Finish(run);
        }
    }

    AttachedDevice& Attach(const std::string& identity, const ListedDevice& device,
                           const std::string& port) {
        AttachedDevice attached;
        attached.identity = identity;
        attached.key = identity + '\n' + std::to_string(nextUnit_++);
        attached.listed = device;
        attached.port = port;
        attached.slot = SlotOf(device, port);
        AttachedDevice& added = attached_.emplace(attached.key, attached).first->second;
        Say(StationEvent::kAttached, added.slot);
        return added;
    }

    void StartRuns() {
        for (auto& entry : attached_) {
            AttachedDevice& device = entry.second;
            if (!device.present || device.running || device.done || Clock::now() < device.retryAt)
                continue;
            if (StopsStarting() ||
                (setup_.count && finishedCount_ + static_cast<int>(runs_.size()) >= *setup_.count))
                return;
            Start(entry.first, device);
        }
    }

    void Start(const std::string& key, AttachedDevice& device) {
        auto run = std::make_unique<StationRun>();
        run->key = key;
        run->jobSpec = setup_.jobSpec;
        run->jobSpec.skipIfSame = device.heldElsewhere;
        run->started = std::chrono::system_clock::now();
        const int number = nextRun_++;
        device.run = number;
        device.running = true;
        device.slot.state = SlotState::kBurning;
        device.slot.percent = 0;
        device.slot.reason.clear();
        if (!IsBurn(setup_.jobSpec))
            device.slot.state = SlotState::kVerifying;
        if (!device.heldElsewhere)
            Say(StationEvent::kStarted, device.slot, setup_.startNote);
        StationRun& started = *run;
        runs_[number] = std::move(run);
        busy_.insert(device.listed.node->path);
        HidOpenError why = HidOpenError::kNone;
        if (!inventory_.Open(device.listed, &started.target, &why)) {
            started.result.code = kResultFailed;
            started.result.message = OpenFailure(why);
            started.finished = std::chrono::system_clock::now();
            finished_.Add(number);
            return;
        }
        const std::string lockNote = started.target.LockNote();
        if (!lockNote.empty())
            face_.Detail(WideToUtf8(device.listed.node->path) + ": " + lockNote);
        try {
            started.worker = std::thread([this, &started, number] { Work(started, number); });
        } catch (const std::system_error&) {
            started.result.code = kResultFailed;
            started.result.message = "no thread could be started for this device";
            started.finished = std::chrono::system_clock::now();
            finished_.Add(number);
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

    // On the run's own thread.
    // On the run's own thread, which takes and lets go of the device's hold (a Windows mutex
    // belongs to its thread). The texts before and after are read inside the hold.
    void Work(StationRun& run, int number) {
        const DeviceRunHold hold(run.target.Lock());
        if (hold.Outcome() != RunHoldOutcome::kHeld) {
            run.inUse = hold.Outcome() == RunHoldOutcome::kInUse;
            run.result.code = kResultFailed;
            run.result.message = run.inUse ? std::string(kDeviceInUseText)
                                           : "the device cannot be locked against other "
                                             "programs: " +
                                                 hold.Why() + "; the run did not start";
            run.finished = std::chrono::system_clock::now();
            finished_.Add(number);
            return;
        }
        run.before = ReadTexts(run.target);
        run.result = RunDeviceJob(run.target, run.jobSpec, progress_, number, interrupt_);
        if (run.result.textsKnown) {
            run.after.known = true;
            run.after.revision = run.result.revision;
            run.after.build = run.result.build;
        } else if (!run.result.interrupted) {
            run.after = ReadTexts(run.target);
        }
        run.finished = std::chrono::system_clock::now();
        finished_.Add(number);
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
            busy_.erase(attached_.at(run->key).listed.node->path);
            // A failure may be an unplug: the enumeration tells.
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
        AttachedDevice& device = attached_.at(run.key);
        device.running = false;
        device.slot.state = SlotState::kWaiting;
        device.slot.reason = kDeviceInUseText;
        device.retryAt = Clock::now() + kHeldRetry;
        if (!device.heldElsewhere)
            Say(StationEvent::kWaiting, device.slot, kDeviceInUseText);
        device.heldElsewhere = true;
        if (!device.present) {
            Say(StationEvent::kRemoved, device.slot);
            attached_.erase(run.key);
        }
    }

    RecordResult OutcomeOf(const StationRun& run, const AttachedDevice& device) const {
        if (run.result.ok)
            return RecordResult::kOk;
        if (run.result.interrupted)
            return RecordResult::kStopped;
        return device.present ? RecordResult::kFailed : RecordResult::kUnplugged;
    }

    void Finish(const StationRun& run) {
        AttachedDevice& device = attached_.at(run.key);
        StationRecord record;
        record.device = IdentityOf(device.listed);
        record.device.index = -1;  // a place in `list` means nothing to a station
        record.device.port = device.port;
        record.result = run.result;
        record.outcome = OutcomeOf(run, device);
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
        device.running = false;
        device.done = true;
        device.slot.unrecorded = !recorded;
        switch (record.outcome) {
            case RecordResult::kOk:
                ++ok_;
                device.slot.state = SlotState::kOk;
                break;
            case RecordResult::kStopped:
                ++stopped_;
                device.slot.state = SlotState::kStopped;
                device.slot.reason = run.result.message;
                break;
            case RecordResult::kFailed:
            case RecordResult::kUnplugged:
                ++failed_;
                device.slot.state = SlotState::kFailed;
                device.slot.reason = record.outcome == RecordResult::kUnplugged
                                         ? "unplugged during the run (" + run.result.message + ")"
                                         : run.result.message;
                break;
        }
        CountInARow(record.outcome, run.result.message);
        const std::string eventDetail =
            record.outcome == RecordResult::kOk
                ? run.result.message + (detail.empty() ? "" : "; " + detail)
                : detail;
        CountFirstPass(device, record.outcome);
        Say(StationEvent::kFinished, device.slot, eventDetail);
        devices_.Persist();
        if (!device.present) {
            Say(StationEvent::kRemoved, device.slot);
            attached_.erase(run.key);
        }
    }

    // A unit's first run of the session is its first pass: a unit is a serial number, or the
    // plug of a device that has none.
    void CountFirstPass(const AttachedDevice& device, RecordResult outcome) {
        const std::string unit = device.listed.hasSerialNumber
                                     ? "serial\n" + WideToUtf8(device.listed.serialNumber)
                                     : "plug\n" + device.key;
        if (unitsRun_.insert(unit).second && outcome == RecordResult::kOk)
            ++firstPassOk_;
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
        header.firstPassUnits = static_cast<int>(unitsRun_.size());
        header.firstPassOk = firstPassOk_;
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
        if (setup_.count && finishedCount_ >= *setup_.count)
            return setup_.countName + " " + std::to_string(*setup_.count) + " reached";
        return "the station started no more runs";
    }

    // The board, with each running device's phase. ended: the station's last board, where a
    // device that did not run says so instead of waiting.
    void Draw(bool ended = false) {
        if (!face_.ShowsBoard())
            return;
        StationBoard board;
        board.ended = ended;
        for (auto& entry : attached_) {
            AttachedDevice& device = entry.second;
            RunPhase phase = RunPhase::kWrite;
            int percent = 0;
            if (device.running && progress_.Get(device.run, &phase, &percent)) {
                device.slot.state = StateOf(phase);
                device.slot.percent = percent;
            }
            if (ended && !device.running && !device.done) {
                device.slot.state = SlotState::kNotRun;
                device.slot.reason = NotRunReason();
            }
            board.slots.push_back(device.slot);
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
    std::map<std::string, AttachedDevice> attached_;  // by their key
    std::set<std::wstring> busy_;                     // paths of the running devices
    std::list<PendingProbe> probes_;                  // of new devices, in the order seen
    long long nextUnit_ = 0;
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
    std::set<std::string> unitsRun_;  // units that had their first pass
    int firstPassOk_ = 0;
    bool imageChangeTold_ = false;
};

}  // namespace

StationEnd RunStation(DeviceSource& devices, const StationSetup& setup, StationFace& face,
                      const StationStop& stop) {
    return Station(devices, setup, face, stop).Run();
}
