#include "cli/station.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "cli/device_inventory.h"
#include "cli/exit_codes.h"
#include "cli/fs_path.h"
#include "cli/station_board.h"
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
    ListedDevice listed;
    std::string port;
    StationSlot slot;
    bool present = true;
    bool running = false;
    bool done = false;  // ran; not again until unplugged
    int run = -1;
    // Another program held it: tried again from this time on, comparing first, so that a
    // device the other program has just burned with this image is not burned twice.
    bool heldElsewhere = false;
    Clock::time_point retryAt;
};

std::string FileName(const std::wstring& path) {
    return FsPath(path).filename().u8string();
}

bool IsBurn(const JobSpec& jobSpec) {
    return jobSpec.kind == JobKind::kBurn;
}

class Station {
  public:
    Station(CommandContext& context, CliDevices& devices, const StationSetup& setup,
            StationScreen& screen)
        : context_(context),
          devices_(devices),
          setup_(setup),
          screen_(screen),
          inventory_(devices.Backend()) {}

    int Run() {
        std::unique_ptr<DeviceWatch> watch = devices_.WatchChanges();
        context_.Note(watch ? "watching for devices that come and go"
                            : "looking for devices every " +
                                  std::to_string(kRescanWithoutWatch.count()) + " ms");
        Scan();
        Clock::time_point lastScan = Clock::now();
        Clock::time_point lastImageCheck = lastScan;
        bool interruptSeen = false;
        for (;;) {
            HandleFinishedRuns();
            if (context_.Interrupted() && !interruptSeen) {
                interruptSeen = true;
                screen_.Message(
                    "interrupted: each run stops after its current chunk (Ctrl+C again quits at "
                    "once)");
            }
            if (StopsStarting() && runs_.empty())
                break;
            StartRuns();
            Draw();
            bool changed = false;
            if (watch)
                changed = watch->WaitForChange(kTick);
            else
                std::this_thread::sleep_for(kTick);
            const Clock::time_point now = Clock::now();
            if (changed || now - lastScan >= (watch ? kRescanBesideWatch : kRescanWithoutWatch)) {
                Scan();
                lastScan = now;
            }
            if (now - lastImageCheck >= kImageCheckInterval) {
                CheckImageFile();
                lastImageCheck = now;
            }
        }
        Draw();
        screen_.Final("station stopped: " + Tally());
        devices_.Persist();
        if (context_.Interrupted())
            return kExitInterrupted;
        if (!logError_.empty())
            return kExitImageRefused;
        return failed_ > 0 ? kExitDeviceFailed : kExitOk;
    }

  private:
    // No more runs start after Ctrl+C, a record that could not be written, or --count.
    bool StopsStarting() const {
        return context_.Interrupted() || !logError_.empty() ||
               (setup_.count && finishedCount_ >= *setup_.count);
    }

    // A device is the same while its port, path and serial number stay.
    static std::string KeyOf(const ListedDevice& device, const std::string& port) {
        return port + '\n' + WideToUtf8(device.node->path) + '\n' +
               (device.hasSerialNumber ? WideToUtf8(device.serialNumber) : std::string());
    }

    StationSlot SlotOf(const ListedDevice& device, const std::string& port) const {
        StationSlot slot;
        slot.port = port;
        slot.path = WideToUtf8(device.node->path);
        slot.vendorId = device.VendorId();
        slot.productId = device.ProductId();
        slot.serialNumber = device.hasSerialNumber ? WideToUtf8(device.serialNumber) : "";
        return slot;
    }

    // Enumerates afresh: new devices are attached, devices gone are removed (a running one
    // once its run has ended).
    // An interface the enumeration examined for the station: it passed the report-length
    // test and the station's selection.
    struct Examined {
        std::uint16_t vendorId = 0;
        std::uint16_t productId = 0;
        std::string port;
        bool hasSerialNumber = false;
        std::wstring serialNumber;
    };

    // Enumerates afresh: new devices are attached, devices gone are removed (a running one
    // once its run has ended). Only interfaces that pass the selection are probed, and never
    // one a run is using (the probe's answer could be taken for the run's, or the reverse).
    void Scan() {
        context_.RefreshDevices(devices_);
        std::map<std::wstring, Examined> examined;
        HidBackend& backend = devices_.Backend();
        inventory_.Refresh([&](const std::wstring& path, const HidAttributes& attributes,
                               HidHandle query) {
            if (busy_.count(path) != 0)
                return false;
            Examined seen;
            seen.vendorId = static_cast<std::uint16_t>(attributes.vendorId);
            seen.productId = static_cast<std::uint16_t>(attributes.productId);
            if (setup_.ids &&
                (seen.vendorId != setup_.ids->vendorId || seen.productId != setup_.ids->productId))
                return false;
            backend.GetPort(path, &seen.port);
            if (!setup_.ports.empty() && std::find(setup_.ports.begin(), setup_.ports.end(),
                                                   seen.port) == setup_.ports.end())
                return false;
            seen.hasSerialNumber =
                backend.GetSerialNumber(query, &seen.serialNumber) && !seen.serialNumber.empty();
            examined[path] = seen;
            return true;
        });
        for (auto& entry : attached_)
            entry.second.present = false;
        for (const ListedDevice& device : inventory_.Devices()) {
            const std::string& port = examined[device.node->path].port;
            const std::string key = KeyOf(device, port);
            auto it = attached_.find(key);
            if (it == attached_.end())
                it = Attach(key, device, port);
            else if (!it->second.running)
                it->second.listed = device;  // the newest node, for the next open
            it->second.present = true;
            examined.erase(device.node->path);
        }
        // What was examined but did not come out of the enumeration did not answer the probe.
        for (const auto& [path, seen] : examined)
            NoteSilent(path, seen);
        for (auto it = silentScans_.begin(); it != silentScans_.end();)
            it = examined.count(it->first) != 0 ? std::next(it) : silentScans_.erase(it);
        // A running device is left out of the enumerations; it is there while its path is
        // listed and opens (an open sends nothing).
        const std::vector<std::wstring> paths = backend.ListInterfaces();
        for (auto& entry : attached_) {
            const std::wstring& path = entry.second.listed.node->path;
            if (entry.second.running)
                entry.second.present =
                    std::find(paths.begin(), paths.end(), path) != paths.end() &&
                    ScopedHidHandle(backend, backend.Open(path, HidAccess::kQuery)).IsValid();
        }
        for (auto it = attached_.begin(); it != attached_.end();) {
            if (it->second.present || it->second.running) {
                ++it;
                continue;
            }
            screen_.Event(EventLine(StationEvent::kRemoved, it->second.slot));
            it = attached_.erase(it);
        }
    }

    std::map<std::string, AttachedDevice>::iterator Attach(const std::string& key,
                                                           const ListedDevice& device,
                                                           const std::string& port) {
        AttachedDevice attached;
        attached.listed = device;
        attached.port = port;
        attached.slot = SlotOf(device, port);
        auto it = attached_.emplace(key, attached).first;
        screen_.Event(EventLine(StationEvent::kAttached, it->second.slot));
        return it;
    }

    // A device that does not answer the probe in two scans in a row (a device just plugged
    // in may need a moment) is attached as failed, with a record: nothing but the probe was
    // sent to it. It stays failed until unplugged.
    void NoteSilent(const std::wstring& path, const Examined& seen) {
        ListedDevice device;
        device.index = -1;
        device.node = std::make_shared<DeviceNode>();
        device.node->path = path;
        device.node->vendorId = seen.vendorId;
        device.node->productId = seen.productId;
        device.hasSerialNumber = seen.hasSerialNumber;
        device.serialNumber = seen.serialNumber;
        const std::string key = KeyOf(device, seen.port);
        auto known = attached_.find(key);
        if (known != attached_.end()) {
            known->second.present = true;
            return;
        }
        if (++silentScans_[path] < 2 || StopsStarting())
            return;
        auto it = Attach(key, device, seen.port);
        it->second.present = true;
        StationRun run;
        run.key = key;
        run.started = run.finished = std::chrono::system_clock::now();
        run.result.exitCode = kExitDeviceFailed;
        run.result.message = "the device does not answer; nothing was written";
        screen_.Event(EventLine(StationEvent::kStarted, it->second.slot));
        Finish(run);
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
            screen_.Event(EventLine(StationEvent::kStarted, device.slot, setup_.startNote));
        StationRun& started = *run;
        runs_[number] = std::move(run);
        busy_.insert(device.listed.node->path);
        HidOpenError why = HidOpenError::kNone;
        if (!inventory_.Open(device.listed, &started.target, &why)) {
            started.result.exitCode = kExitDeviceFailed;
            started.result.message = OpenFailure(why);
            started.finished = std::chrono::system_clock::now();
            finished_.Add(number);
            return;
        }
        try {
            started.worker = std::thread([this, &started, number] { Work(started, number); });
        } catch (const std::system_error&) {
            started.result.exitCode = kExitDeviceFailed;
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
            run.result.exitCode = kExitDeviceFailed;
            run.result.message = run.inUse ? std::string(kDeviceInUseText)
                                           : "the device cannot be locked against other "
                                             "programs: " +
                                                 hold.Why() + "; the run did not start";
            run.finished = std::chrono::system_clock::now();
            finished_.Add(number);
            return;
        }
        run.before = ReadTexts(run.target);
        run.result =
            RunDeviceJob(run.target, run.jobSpec, progress_, number, *context_.env.interrupt);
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
            screen_.Event(EventLine(StationEvent::kWaiting, device.slot, kDeviceInUseText));
        device.heldElsewhere = true;
        if (!device.present) {
            screen_.Event(EventLine(StationEvent::kRemoved, device.slot));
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
        record.port = device.port;
        record.result = run.result;
        record.outcome = OutcomeOf(run, device);
        record.operation = IsBurn(setup_.jobSpec) ? "burn" : "verify";
        record.started = run.started;
        record.finished = run.finished;
        record.host = setup_.host;
        record.image = &setup_.image;
        record.before = run.before;
        record.after = run.after;
        std::string detail;
        if (setup_.log != nullptr && logError_.empty()) {
            std::string error;
            if (!setup_.log->Append(record, &error)) {
                logError_ = error;
                screen_.Message("error: " + error + "; no more runs start");
                detail = "the record could not be written";
            }
        }
        // Only now, with the record on the disk, does the board show the result.
        ++finishedCount_;
        device.running = false;
        device.done = true;
        switch (record.outcome) {
            case RecordResult::kOk:
                ++ok_;
                device.slot.state = SlotState::kOk;
                break;
            case RecordResult::kStopped:
                ++stopped_;
                device.slot.state = SlotState::kFailed;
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
        if (record.outcome == RecordResult::kOk)
            detail = run.result.message + (detail.empty() ? "" : "; " + detail);
        screen_.Event(EventLine(StationEvent::kFinished, device.slot, detail));
        // The board cuts long lines: a failure's whole reason also goes to stderr.
        if (screen_.ShowsBoard() && record.outcome != RecordResult::kOk)
            screen_.Message(EventLine(StationEvent::kFinished, device.slot, detail));
        if (!detail.empty() && record.outcome != RecordResult::kOk)
            device.slot.reason += "; " + detail;
        devices_.Persist();
        if (!device.present) {
            screen_.Event(EventLine(StationEvent::kRemoved, device.slot));
            attached_.erase(run.key);
        }
    }

    // The station burns the bytes it checked at start; a file changed since is told once.
    void CheckImageFile() {
        if (imageChangeTold_)
            return;
        CheckedImage now;
        std::string error;
        const bool loaded = LoadCheckedImage(*context_.env.files, setup_.image.path, &now, &error);
        if (loaded && now.sha256 == setup_.image.image.sha256)
            return;
        imageChangeTold_ = true;
        screen_.Message("warning: " + WideToUtf8(setup_.image.path) +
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

    void Draw() {
        if (!screen_.ShowsBoard())
            return;
        BoardHeader header;
        const CheckedImage& image = setup_.image.image;
        header.imageName = FileName(setup_.image.path);
        header.hasTexts = image.hasHeader;
        header.revision = WideToUtf8(image.revision);
        header.build = WideToUtf8(image.build);
        header.sha256 = image.sha256;
        header.note = setup_.startNote;
        header.ok = ok_;
        header.failed = failed_;
        header.running = static_cast<int>(runs_.size());
        std::vector<StationSlot> slots;
        for (auto& entry : attached_) {
            AttachedDevice& device = entry.second;
            RunPhase phase = RunPhase::kWrite;
            int percent = 0;
            if (device.running && progress_.Get(device.run, &phase, &percent)) {
                device.slot.state = phase == RunPhase::kWrite || phase == RunPhase::kReadBack
                                        ? SlotState::kBurning
                                        : SlotState::kVerifying;
                device.slot.percent = percent;
            }
            slots.push_back(device.slot);
        }
        std::vector<std::string> lines = BoardLines(header, slots);
        if (stopped_ > 0)
            lines[1] += ", stopped " + std::to_string(stopped_);
        if (!logError_.empty())
            lines.push_back("the record could not be written: no more runs start");
        screen_.Draw(lines);
    }

    CommandContext& context_;
    CliDevices& devices_;
    const StationSetup& setup_;
    StationScreen& screen_;
    DeviceInventory inventory_;
    StationProgress progress_;
    FinishedRuns finished_;
    std::map<std::string, AttachedDevice> attached_;   // by KeyOf
    std::set<std::wstring> busy_;                      // paths of the running devices
    std::map<std::wstring, int> silentScans_;          // scans in a row without an answer
    std::map<int, std::unique_ptr<StationRun>> runs_;  // running, by run number
    int nextRun_ = 0;
    int finishedCount_ = 0;
    int ok_ = 0;
    int failed_ = 0;
    int stopped_ = 0;
    std::string logError_;
    bool imageChangeTold_ = false;
};

}  // namespace

int RunStation(CommandContext& context, CliDevices& devices, const StationSetup& setup,
               StationScreen& screen) {
    return Station(context, devices, setup, screen).Run();
}
