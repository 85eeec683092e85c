// The station's engine behind the window: the checks before a start, the session its records
// name, and the worker that runs the station.

#include "stationui/station_runner.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "system/file_system.h"
#include "station/device_source.h"
#include "station/image_check.h"
#include "station/records_log.h"
#include "station/station_loop.h"
#include "stationsim/sim_device_source.h"
#include "stationui/posting_face.h"
#include "system/fs_path.h"
#include "device/scoped_hid_handle.h"
#include "text/utf8.h"

namespace {

constexpr std::size_t kShortSha = 12;

// For messages: 64 hex digits become the first 12 and "...", a text of 12 or fewer stays whole.
std::string ShortSha(const std::string& sha256) {
    return sha256.size() > kShortSha ? sha256.substr(0, kShortSha) + "..." : sha256;
}

std::string FileName(const std::filesystem::path& path) {
    return PathText(path.filename());
}

// Any mode but verify counts as burning, kBurnVerify included.
bool Burns(StationMode mode) {
    return mode != StationMode::kVerify;
}

// The image's facts for the header and what refuses it: unreadable, not a memory image, or
// other bytes than the station file pinned.
void CheckImage(const StationFile& file, const std::filesystem::path& path, StationCheck* check,
                CheckedImage* checked) {
    // Set before the load, so that the check names the image even when it cannot be read.
    check->image.path = path;
    std::string error;
    if (!LoadCheckedImage(PlatformFileSystem(), path, checked, &error)) {
        check->problems.push_back("Image: " + error);
        return;
    }
    ImageFacts& facts = check->image;
    facts.loaded = true;
    facts.hasTexts = checked->hasHeader;
    facts.revision = checked->revision;
    facts.build = checked->build;
    facts.sha256 = checked->sha256;
    facts.note = ShortImageText(*checked, Burns(file.mode));
    // An empty pin accepts any bytes. A mismatch does not end the check: the refusal below is
    // still asked for, so both problems can be told at once.
    if (!file.sha256.empty() && checked->sha256 != file.sha256) {
        check->problems.push_back(
            "Image " + FileName(path) + " is not the pinned one: its SHA-256 is " +
            ShortSha(checked->sha256) + ", the station file pins " + ShortSha(file.sha256) +
            " (pick the image again in Settings... to pin it)");
    }
    const std::string refusal = ImageRefusal(path, *checked, std::nullopt, Burns(file.mode));
    if (!refusal.empty())
        check->problems.push_back("Image: " + refusal);
}

// Without opening it: a records file can only be written in a folder that is there.
void CheckRecordsFolder(const std::filesystem::path& path, StationCheck* check) {
    // With the error_code the test does not throw; a folder that cannot be looked at counts as not
    // there. A bare file name has no parent path and passes.
    std::error_code error;
    const std::filesystem::path folder = path.parent_path();
    if (!folder.empty() && !std::filesystem::is_directory(folder, error))
        check->problems.push_back("Records file " + PathText(path) +
                                  " cannot be opened: its folder " + PathText(folder) +
                                  " does not exist");
}

// What every check covers: the product, the image and where the records go.
void CheckSettings(const StationFile& file, const std::filesystem::path& stationPath,
                   StationCheck* check, CheckedImage* checked) {
    // Problems are gathered, not returned at the first, so that one check shows them all. Start
    // relies on this one: with no problem left, file.device is set and may be dereferenced.
    if (!file.device)
        check->problems.push_back(
            "No device filter: the station file names no product (Settings..., Device VID:PID)");
    CheckImage(file, ResolveStationPath(stationPath, file.image), check, checked);
    // Stays empty when the station file names no records; Check and Start take that as "nothing to
    // open".
    if (!file.records.empty())
        check->recordsPath = WholePath(ResolveStationPath(stationPath, file.records));
    std::error_code error;
    const std::filesystem::path simulated = ResolveStationPath(stationPath, file.simulated);
    if (!simulated.empty() && !std::filesystem::is_directory(simulated, error))
        check->problems.push_back("Simulated devices: the folder " + PathText(simulated) +
                                  " the station file names does not exist");
}

// Needs a file that passed CheckSettings, since file.device is dereferenced, and a setup whose
// image is already filled in, since the session is made from it.
StationSession SessionOf(const StationFile& file, const StationSetup& setup,
                         const std::filesystem::path& recordsPath, bool simulated) {
    StationSession session = NewStationSession("tarvo-station", &setup.image);
    SessionSettings& settings = session.settings;
    settings.operation = Burns(file.mode) ? "burn" : "verify";
    settings.device = ProductText(*file.device);
    settings.verifyAfterBurn = file.mode == StationMode::kBurnVerify;
    settings.raw = false;
    if (!file.sha256.empty())
        settings.expectSha256 = file.sha256;
    settings.log = recordsPath;
    // Either source marks the records as simulated: the program's own setting or a folder named in
    // the station file.
    settings.simulated = simulated || !file.simulated.empty();
    for (const StationSocket& socket : file.sockets)
        session.sockets.emplace_back(socket.port, socket.name);
    session.tags = file.tags;
    return session;
}

// At the station's end, what waits is sent for this long at most while the collector answers.
constexpr auto kSendAtStop = std::chrono::seconds(1);

}  // namespace

// All that one run owns. The worker and the setup hold references and pointers into it, so it
// lives on the heap, never moves, and may be destroyed only once the worker is joined.
struct StationRunner::Run {
    Run(HWND window, UINT message, const std::wstring& unwrittenPath)
        : face(window, message, unwrittenPath) {}

    StationSetup setup;
    RecordsLog log;
    std::unique_ptr<RecordSender> sender;  // null: the records are not sent from here
    std::unique_ptr<DeviceSource> devices;
    PostingFace face;
    // Atomic because two threads share them: Stop sets the first three for the worker to read, and
    // the worker sets ended for the window to read.
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> closing{false};
    std::atomic<bool> sessionEnding{false};
    std::atomic<bool> ended{false};
    std::thread worker;
};

StationRunner::StationRunner(RunnerSetup setup) : setup_(std::move(setup)) {}

// A std::thread destroyed while joinable ends the program, so a run still going is stopped and
// joined here. Stop must come first: Finish alone would wait for a station that nobody asked to
// end.
StationRunner::~StationRunner() {
    if (Running()) {
        Stop(StopBy::kWindowClosed);
        Finish();
    }
}

// The same settings check as Start makes, but of the records only the folder is looked at; Start
// opens the file itself. The loaded image is dropped on return.
StationCheck StationRunner::Check(const StationFile& file,
                                  const std::filesystem::path& stationPath) const {
    StationCheck check;
    CheckedImage checked;
    CheckSettings(file, stationPath, &check, &checked);
    if (!check.recordsPath.empty())
        CheckRecordsFolder(check.recordsPath, &check);
    return check;
}

// Gives a kNotStarted slot for each attached interface of the station's product, without a run.
// Without a device filter, or when the devices cannot be had, the list is empty.
std::vector<StationSlot> StationRunner::AttachedNow(
    const StationFile& file, const std::filesystem::path& stationPath) const {
    std::vector<StationSlot> slots;
    std::string error;
    std::unique_ptr<DeviceSource> devices =
        file.device ? setup_.devices(WideText(stationPath), &error) : nullptr;
    if (!devices)
        return slots;
    HidBackend& backend = devices->Backend();
    for (const std::wstring& path : backend.ListInterfaces()) {
        // Asked without an open where the backend can; only otherwise is a query handle opened. An
        // interface that answers neither way is left out.
        HidAttributes ids;
        if (!backend.PeekAttributes(path, &ids)) {
            // An open sends nothing; the attributes come from the system.
            ScopedHidHandle query(backend, backend.Open(path, HidAccess::kQuery));
            if (!query.IsValid() || !backend.GetAttributes(query.Get(), &ids))
                continue;
        }
        if (ids.vendorId != file.device->vendorId || ids.productId != file.device->productId)
            continue;
        StationSlot slot;
        slot.path = WideToUtf8(path);
        // An unknown port is left empty, not dropped: SocketBoard then places the device by its
        // path.
        if (!backend.GetPort(path, &slot.port))
            slot.port.clear();
        slot.vendorId = static_cast<std::uint16_t>(ids.vendorId);
        slot.productId = static_cast<std::uint16_t>(ids.productId);
        slot.state = SlotState::kNotStarted;
        slots.push_back(slot);
    }
    return slots;
}

// Builds the whole run in a local and hands it to run_ only when nothing can refuse it any more.
// On false, *check holds the reasons, and the local's end closes what was opened. An earlier run
// must have been through Finish: replacing one whose worker is still joinable would end the
// program.
bool StationRunner::Start(const StationFile& file, const std::filesystem::path& stationPath,
                          HWND window, UINT message, StationCheck* check) {
    *check = StationCheck();
    auto run = std::make_unique<Run>(window, message, setup_.unwrittenRecordsPath);
    StationSetup& setup = run->setup;
    const std::filesystem::path imagePath = ResolveStationPath(stationPath, file.image);
    // The image is loaded straight into the run's setup, so the station gets the very bytes that
    // were checked, even if the file changes afterwards.
    CheckSettings(file, stationPath, check, &setup.image.image);
    std::string error;
    // Opened last and only without other problems, so that a start refused for its settings does
    // not touch the records file.
    if (check->problems.empty() && !check->recordsPath.empty() &&
        !run->log.Open(check->recordsPath, imagePath, &error))
        check->problems.push_back("Records file: " + error);
    if (!check->problems.empty())
        return false;
    run->devices = Devices(file, stationPath, &error);
    if (!run->devices) {
        check->problems.push_back("Devices: " + error);
        return false;
    }

    setup.image.path = imagePath;
    SetStationJob(Burns(file.mode), file.mode == StationMode::kBurnVerify, &setup);
    setup.ids = DeviceIds{file.device->vendorId, file.device->productId};
    setup.files = &PlatformFileSystem();
    if (!file.records.empty()) {
        // Points into the run itself; it stays valid when run_ takes over, as only the unique_ptr
        // moves.
        setup.log = &run->log;
        setup.logPath = check->recordsPath;
    }
    // Comes after the image and the job are set, as the session is made from this setup.
    setup.session = SessionOf(file, setup, check->recordsPath, setup_.simulated);
    // The sender works from the records file, so a collector without records starts none.
    if (!file.collector.empty() && !file.records.empty()) {
        SenderSettings settings;
        settings.recordsPath = check->recordsPath;
        ParseCollectorAddress(file.collector, &settings.collector, &error);  // checked on reading
        settings.host = setup.session.host;
        if (!file.collectorPlain)
            settings.tls = CollectorTls(file, stationPath);
        run->sender = std::make_unique<RecordSender>(settings);
        run->sender->Start();
        setup.sender = run->sender.get();
    }

    // Taken before the move, since run is null after it; the object stays where it is, so the
    // thread can hold this reference.
    Run& started = *run;
    run_ = std::move(run);
    started.worker = std::thread([&started] {
        StationStop stop;
        stop.requested = &started.stopRequested;
        // Asked when the station stops. The session's end wins over a closed window, and a stop
        // with neither flag, as by the Stop button, is kInterrupted.
        stop.reason = [&started] {
            if (started.sessionEnding)
                return StopReason::kSessionEnd;
            return started.closing ? StopReason::kTerminated : StopReason::kInterrupted;
        };
        // The station saves the simulated devices' memory itself as it ends.
        const StationEnd end = RunStation(*started.devices, started.setup, started.face, stop);
        // The stop record is sent while the collector answers, briefly.
        if (started.sender)
            started.sender->Stop(kSendAtStop);
        // Set before the message is posted, so that a window handling it finds Ended() true. The
        // worker still uses the face after this, so ended does not mean that the run may be freed:
        // Finish joins first.
        started.ended = true;
        started.face.Finished(started.face.EndCode(end));
    });
    return true;
}

// Only sets flags and returns at once; the worker ends in its own time. Does nothing without a
// run, and may be called again: a Stop followed by kSessionEnd still sets the stronger reason.
void StationRunner::Stop(StopBy by) {
    if (!run_)
        return;
    if (by == StopBy::kWindowClosed)
        run_->closing = true;
    if (by == StopBy::kSessionEnd)
        run_->sessionEnding = true;
    // Last, so that a worker that sees the request also finds its reason; set first, a closing
    // window could be recorded as kInterrupted.
    run_->stopRequested = true;
}

bool StationRunner::Ended() const {
    return run_ && run_->ended;
}

StationView StationRunner::View() {
    return run_ ? run_->face.Take() : StationView();
}

// Needs a run. Blocks until the worker is through, including the brief sending at the stop, so the
// window should wait for Ended() if it is to stay responsive. The join comes before the reset
// because the worker uses the run to its last line.
void StationRunner::Finish() {
    if (run_->worker.joinable())
        run_->worker.join();
    run_.reset();
}

// A simulated folder in the station file takes the place of the program's own device source.
std::unique_ptr<DeviceSource> StationRunner::Devices(const StationFile& file,
                                                     const std::filesystem::path& stationPath,
                                                     std::string* error) const {
    if (!file.simulated.empty())
        return CreateSimDevices(WideText(ResolveStationPath(stationPath, file.simulated)), error);
    return setup_.devices(WideText(stationPath), error);
}

// Lists the ports for CSocketDlg's take button. The product is the caller's, so file.device need
// not be set. False means that the devices cannot be had; nothing plugged in is true with an empty
// list.
bool StationRunner::PluggedPorts(const StationFile& file, const std::filesystem::path& stationPath,
                                 const StationProduct& product, std::vector<std::string>* ports,
                                 std::string* error) const {
    ports->clear();
    std::unique_ptr<DeviceSource> devices = Devices(file, stationPath, error);
    if (!devices)
        return false;
    devices->Refresh();
    HidBackend& backend = devices->Backend();
    for (const std::wstring& path : backend.ListInterfaces()) {
        HidAttributes attributes;
        if (!backend.PeekAttributes(path, &attributes)) {
            const HidHandle handle = backend.Open(path, HidAccess::kQuery);
            if (handle == kNoHandle)
                continue;
            const bool known = backend.GetAttributes(handle, &attributes);
            // Closed before the answer is looked at, so that the skip below leaves no handle open.
            backend.Close(handle);
            if (!known)
                continue;
        }
        std::string port;
        if (attributes.vendorId != product.vendorId || attributes.productId != product.productId ||
            !backend.GetPort(path, &port) || port.empty())
            continue;
        // One USB device can show several HID interfaces, all on one port. Listed twice,
        // pci1400-2.3 would look like two devices to TakePluggedPort, which takes a port only when
        // a single one is free.
        if (std::find(ports->begin(), ports->end(), port) == ports->end())
            ports->push_back(port);
    }
    return true;
}
