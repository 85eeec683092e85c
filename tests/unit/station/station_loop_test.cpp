// The station engine with a face of its own: what the face is told (events, the board, its
// tally and first-pass yield, a lost record), what the records say about the face (program,
// the face's words for its stop and its end code), and the stop a face asks for.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../cli/file_size_limit.h"
#include "../cli/hooked_backend.h"
#include "../device/lock_anchor.h"
#include "../image/temp_dir.h"
#include "system/file_system.h"
#include "sim/sim_hid_backend.h"
#include "device/command_codes.h"
#include "station/station_loop.h"
#include "system/fs_path.h"
#include "text/utf8.h"

namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// The system's word on plugs as a test gives it: each wait reports a change (so the station
// looks again at once), and removals come when the test hands them over, late if it likes.
class TestWatch : public DeviceWatch {
  public:
    bool WaitForChange(std::chrono::milliseconds timeout) override {
        std::this_thread::sleep_for(std::min(timeout, std::chrono::milliseconds(20)));
        return true;
    }
    std::vector<PlugRemoval> TakeRemovals() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(removed_, {});
    }
    void Removed(const std::wstring& path, const std::string& plugNumber) {
        std::lock_guard<std::mutex> lock(mutex_);
        removed_.push_back(PlugRemoval{path, plugNumber});
    }

  private:
    std::mutex mutex_;
    std::vector<PlugRemoval> removed_;
};

class TestDevices : public DeviceSource {
  public:
    explicit TestDevices(HidBackend& backend) : backend_(backend) {}
    HidBackend& Backend() override { return backend_; }
    std::string Description() const override { return "the test's devices"; }
    std::string PermissionFix() const override { return "grant the test access"; }
    // Set: the station gets this watch (once).
    TestWatch* watch = nullptr;
    std::unique_ptr<DeviceWatch> WatchChanges() override {
        if (watch == nullptr)
            return nullptr;
        struct Borrowed : DeviceWatch {
            explicit Borrowed(TestWatch& watch) : watch_(watch) {}
            bool WaitForChange(std::chrono::milliseconds timeout) override {
                return watch_.WaitForChange(timeout);
            }
            std::vector<PlugRemoval> TakeRemovals() override { return watch_.TakeRemovals(); }
            TestWatch& watch_;
        };
        return std::make_unique<Borrowed>(*watch);
    }

  private:
    HidBackend& backend_;
};

// Keeps everything the station tells it; the test thread reads it under the lock.
class RecordingFace : public StationFace {
  public:
    bool ShowsBoard() const override { return true; }
    void Board(const StationBoard& board) override {
        std::lock_guard<std::mutex> lock(mutex_);
        board_ = board;
        for (const StationSlot& slot : board.slots) {
            std::vector<SlotState>& seen = states_[slot.path];
            if (seen.empty() || seen.back() != slot.state)
                seen.push_back(slot.state);
        }
    }
    void Event(StationEvent event, const StationSlot& slot, const std::string&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back({event, slot});
    }
    void Message(const std::string& line) override {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(line);
    }
    void RecordLost(const std::string& error, bool, const std::string& line) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lost_.push_back(error + "\n" + line);
    }
    std::string StopText(StopReason) const override { return "stopped by the operator"; }
    int EndCode(const StationEnd& end) const override {
        return end.stopAsked ? 77 : end.recordLost ? 55 : end.anyFailed ? 11 : 0;
    }

    StationBoard LastBoard() {
        std::lock_guard<std::mutex> lock(mutex_);
        return board_;
    }
    int Count(StationEvent event, SlotState state) {
        std::lock_guard<std::mutex> lock(mutex_);
        int count = 0;
        for (const auto& seen : events_)
            count += seen.first == event && seen.second.state == state;
        return count;
    }
    std::vector<std::string> Lost() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lost_;
    }
    // The states the boards showed for the device at path, each change once.
    std::vector<SlotState> StatesOf(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        return states_[path];
    }
    int EventCount(StationEvent event) {
        std::lock_guard<std::mutex> lock(mutex_);
        int count = 0;
        for (const auto& seen : events_)
            count += seen.first == event;
        return count;
    }
    // The slot of the device at path on the last board, if it is there.
    std::optional<StationSlot> SlotAt(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const StationSlot& slot : board_.slots) {
            if (slot.path == path)
                return slot;
        }
        return std::nullopt;
    }

  private:
    std::mutex mutex_;
    StationBoard board_;
    std::vector<std::pair<StationEvent, StationSlot>> events_;
    std::vector<std::string> messages_;
    std::vector<std::string> lost_;
    std::map<std::string, std::vector<SlotState>> states_;
};

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 15s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class StationLoopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::mt19937 random(3);
        std::vector<std::uint8_t> bytes(32768);
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(random());
        bytes[0] = 0x5A;
        bytes[0x7FC0] = bytes[0x7FC1] = 0xFF;
        dir.Write("fw.rom", bytes);
        std::string error;
        ASSERT_TRUE(LoadCheckedImage(PlatformFileSystem(), FsPath(dir.Wide("fw.rom")),
                                     &setup.image.image, &error))
            << error;
        setup.image.path = FsPath(dir.Wide("fw.rom"));
        setup.jobSpec.kind = JobKind::kBurn;
        setup.jobSpec.image = setup.image.image.image;
        setup.jobSpec.pause = [](std::chrono::milliseconds) {};
        setup.ids = DeviceIds{0x0A12, 0x0001};
        setup.files = &PlatformFileSystem();
        setup.session.id = "5d0f2f4e-1c1b-4c39-9b7e-2b8f1e0c6a11";
        setup.session.started = std::chrono::system_clock::now();
        setup.session.host = "bench-7";
        setup.session.program = "tarvo-station";
        setup.session.image = &setup.image;
        setup.logPath = FsPath(dir.Wide("records.jsonl"));
        ASSERT_TRUE(log.Open(setup.logPath, setup.image.path, &error)) << error;
        setup.log = &log;
    }

    std::shared_ptr<SimDevice> Plug(const std::string& name, const std::wstring& serial,
                                    const std::string& port, bool slow = false) {
        SimDeviceConfig config;
        config.path = L"\\\\?\\sim#" + std::wstring(name.begin(), name.end());
        config.serialNumber = serial;
        config.port = port;
        if (slow)
            config.latency = 2ms;
        return sim.AddDevice(config);
    }

    // Runs the station on a thread of its own, as a window does, until script returns and
    // the stop is asked for.
    StationEnd RunWhile(const std::function<void()>& script) {
        StationEnd end;
        std::thread station([&] { end = RunStation(devices, setup, face, stop); });
        script();
        stopRequested = true;
        station.join();
        return end;
    }

    std::vector<Json> Records() const {
        std::ifstream in(dir.Path() / "records.jsonl");
        std::vector<Json> records;
        for (std::string line; std::getline(in, line);)
            records.push_back(Json::parse(line));
        return records;
    }

    // Enumerations from now on: a test lets a few pass to see that they change nothing.
    void LetListingsPass(int count = 8) {
        const int from = hooked.listings;
        ASSERT_TRUE(WaitFor([&] { return hooked.listings >= from + count; }));
    }

    // Device records (start and stop left out) with this serial number.
    int RecordsOf(const std::string& serial) const {
        int count = 0;
        for (const Json& record : Records())
            count += record.value("kind", "") != "session" && record["serialNumber"] == serial;
        return count;
    }

    TempDir dir;
    SimHidBackend sim;
    HookedBackend hooked{sim};
    TestDevices devices{hooked};
    RecordingFace face;
    RecordsLog log;
    StationSetup setup;
    std::atomic<bool> stopRequested{false};
    StationStop stop{&stopRequested, [] { return StopReason::kInterrupted; }};
};

TEST_F(StationLoopTest, BoardCountsTheUnitsAndTheirFirstPass) {
    const StationEnd end = RunWhile([&] {
        Plug("a", L"SN-A", "1-1");
        Plug("b", L"", "1-2");
        ASSERT_TRUE(WaitFor([&] { return face.LastBoard().header.ok == 2; }));
        // The same unit again (a new plug of SN-A): not a first pass any more.
        sim.RemoveDevice(L"\\\\?\\sim#a");
        ASSERT_TRUE(WaitFor([&] { return face.LastBoard().slots.size() == 1; }));
        Plug("a2", L"SN-A", "1-1");
        ASSERT_TRUE(WaitFor([&] { return face.LastBoard().header.ok == 3; }));
    });
    EXPECT_FALSE(end.anyFailed || end.recordLost);
    EXPECT_TRUE(end.stopAsked);
    const StationBoard board = face.LastBoard();
    EXPECT_EQ(board.header.firstPassUnits, 2);
    EXPECT_EQ(board.header.firstPassOk, 2);
    ASSERT_EQ(board.slots.size(), 2u);
    for (const StationSlot& slot : board.slots)
        EXPECT_EQ(slot.state, SlotState::kOk) << slot.port;
    EXPECT_EQ(face.Count(StationEvent::kFinished, SlotState::kOk), 3);
    EXPECT_EQ(sim.Find(L"\\\\?\\sim#a2")->Memory()[0], 0x5A);
}

// A run the device was taken off during is interrupted: the unit's next run that ends by
// itself is its first pass.
TEST_F(StationLoopTest, ARunUnpluggedIsNoFirstPass) {
    RunWhile([&] {
        Plug("a", L"SN-A", "1-1", true);
        ASSERT_TRUE(WaitFor([&] {
            const StationBoard board = face.LastBoard();
            return board.slots.size() == 1 && board.slots[0].state == SlotState::kBurning;
        }));
        sim.RemoveDevice(L"\\\\?\\sim#a");
        // The socket keeps the cut run's end until the next unit comes.
        ASSERT_TRUE(WaitFor([&] {
            const StationBoard board = face.LastBoard();
            return board.slots.size() == 1 && board.slots[0].unplugged;
        }));
        Plug("a2", L"SN-A", "1-1");
        ASSERT_TRUE(WaitFor([&] { return face.LastBoard().header.ok == 1; }));
    });
    const std::vector<Json> records = Records();
    ASSERT_EQ(records.size(), 4u);  // start, unplugged, ok, stop
    EXPECT_EQ(records[1]["result"], "unplugged");
    EXPECT_EQ(face.LastBoard().header.firstPassUnits, 1);
    EXPECT_EQ(face.LastBoard().header.firstPassOk, 1);
}

TEST_F(StationLoopTest, RecordsNameTheFaceItsStopAndItsEndCode) {
    std::shared_ptr<SimDevice> slow;
    RunWhile([&] {
        Plug("ok", L"SN-1", "1-1");
        ASSERT_TRUE(WaitFor([&] { return face.LastBoard().header.ok == 1; }));
        slow = Plug("slow", L"SN-2", "1-2", true);
        ASSERT_TRUE(WaitFor([&] {
            const StationBoard board = face.LastBoard();
            return board.header.running == 1 && board.slots.size() == 2;
        }));
    });
    const std::vector<Json> records = Records();
    ASSERT_EQ(records.size(), 4u);  // start, ok, stopped, stop
    for (const Json& record : records) {
        EXPECT_EQ(record["program"], "tarvo-station") << record.dump();
        EXPECT_EQ(record["sessionId"], setup.session.id);
    }
    EXPECT_EQ(records[1]["result"], "ok");
    EXPECT_EQ(records[2]["result"], "stopped");
    EXPECT_EQ(records[2]["serialNumber"], "SN-2");
    EXPECT_EQ(records[3]["reason"], "interrupted");
    EXPECT_EQ(records[3]["message"], "stopped by the operator");
    EXPECT_EQ(records[3]["exitCode"], 77);
    EXPECT_EQ(face.LastBoard().ended, true);
    EXPECT_EQ(face.Count(StationEvent::kFinished, SlotState::kStopped), 1);
}

TEST_F(StationLoopTest, CountStopsWithTheFacesWordsForIt) {
    setup.count = 1;
    setup.countName = "the planned count";
    std::thread plug([&] {
        Plug("a", L"SN-A", "1-1");
        WaitFor([&] { return face.LastBoard().header.ok == 1; });
        Plug("b", L"SN-B", "1-2");
    });
    const StationEnd end = RunStation(devices, setup, face, stop);
    plug.join();
    EXPECT_EQ(end.reason, StopReason::kCount);
    EXPECT_FALSE(end.stopAsked);
    const std::vector<Json> records = Records();
    EXPECT_EQ(records.back()["message"], "1 devices finished (the planned count)");
    EXPECT_EQ(records.back()["exitCode"], 0);
}

// One look at a finished device that fails (its open, its serial number, its report lengths)
// says nothing of whether it is still plugged in: it keeps its one run and its one record.
TEST_F(StationLoopTest, AFailedLookAtAFinishedDeviceIsNoRemoval) {
    const std::vector<std::pair<std::string, std::function<void(const std::wstring&)>>> looks = {
        {"open", [&](const std::wstring& path) { sim.FailNextOpens(path, 1); }},
        {"serial", [&](const std::wstring&) { hooked.failSerialReads = 1; }},
        {"caps", [&](const std::wstring&) { hooked.failCapsReads = 1; }},
    };
    RunWhile([&] {
        for (const auto& [name, fail] : looks) {
            Plug(name, std::wstring(name.begin(), name.end()), "1-" + std::to_string(name.size()));
            ASSERT_TRUE(WaitFor([&] { return RecordsOf(name) == 1; })) << name;
            fail(L"\\\\?\\sim#" + std::wstring(name.begin(), name.end()));
            LetListingsPass();
            hooked.failSerialReads = 0;
            hooked.failCapsReads = 0;
        }
    });
    for (const auto& look : looks)
        EXPECT_EQ(RecordsOf(look.first), 1) << look.first;
    EXPECT_EQ(face.Count(StationEvent::kFinished, SlotState::kOk), 3);
}

// udev may tell of the old unit's removal after the new one at the same node was listed: the
// notice is for that plug, and the new unit keeps its run and its record.
TEST_F(StationLoopTest, ALateRemovalNoticeLeavesTheNewUnitAtThatPathAlone) {
    TestWatch watch;
    devices.watch = &watch;
    RunWhile([&] {
        Plug("a", L"SN-A", "1-1");
        ASSERT_TRUE(WaitFor([&] { return RecordsOf("SN-A") == 1; }));
        std::string firstPlug;
        ASSERT_TRUE(sim.GetPlugId(L"\\\\?\\sim#a", &firstPlug));
        sim.RemoveDevice(L"\\\\?\\sim#a");
        Plug("a", L"SN-A", "1-1");
        ASSERT_TRUE(WaitFor([&] { return RecordsOf("SN-A") == 2; }));
        watch.Removed(L"\\\\?\\sim#a", firstPlug);
        LetListingsPass();
    });
    EXPECT_EQ(RecordsOf("SN-A"), 2);
    ASSERT_EQ(face.LastBoard().slots.size(), 1u);
    EXPECT_EQ(face.LastBoard().slots[0].state, SlotState::kOk);
}

// From the moment the system lists a device the board shows it: a device that does not
// answer is there while its probe waits, and one this user may not open is there with the fix.
TEST_F(StationLoopTest, EveryListedDeviceOfTheProductIsOnTheBoard) {
    SimDeviceConfig denied;
    denied.path = L"\\\\?\\sim#denied";
    denied.port = "1-2";
    denied.openDenied = true;
    std::shared_ptr<SimDevice> silent;
    RunWhile([&] {
        sim.AddDevice(denied);
        ASSERT_TRUE(WaitFor([&] { return face.SlotAt("\\\\?\\sim#denied").has_value(); }));
        silent = Plug("silent", L"SN-S", "1-3");
        silent->SetNeverAnswer(true);
        silent->SetUnansweredTime(30s);
        ASSERT_TRUE(WaitFor([&] { return face.SlotAt("\\\\?\\sim#silent").has_value(); }));
        EXPECT_EQ(face.SlotAt("\\\\?\\sim#silent")->state, SlotState::kProbing);
        LetListingsPass();
        sim.RemoveDevice(L"\\\\?\\sim#silent");  // its answer never comes
    });
    EXPECT_EQ(face.StatesOf("\\\\?\\sim#denied"), std::vector<SlotState>{SlotState::kNoAccess});
    const auto deniedSlot = face.SlotAt("\\\\?\\sim#denied");
    ASSERT_TRUE(deniedSlot.has_value());
    EXPECT_EQ(deniedSlot->reason, "fix: grant the test access");
    EXPECT_EQ(face.EventCount(StationEvent::kAttached), 2);
    EXPECT_EQ(Records().size(), 2u)
        << "no run record for a device that cannot be opened: " << Records()[1].dump();
}

// A device pulled out during its run keeps that run's end on the board until the next unit
// arrives at its socket.
TEST_F(StationLoopTest, AUnitPulledMidRunKeepsItsFailureUntilTheNextPlug) {
    RunWhile([&] {
        Plug("slow", L"SN-1", "1-4", true);
        ASSERT_TRUE(WaitFor([&] {
            const auto slot = face.SlotAt("\\\\?\\sim#slow");
            return slot && slot->state == SlotState::kBurning && slot->percent > 0;
        }));
        sim.RemoveDevice(L"\\\\?\\sim#slow");
        ASSERT_TRUE(WaitFor([&] { return RecordsOf("SN-1") == 1; }));
        LetListingsPass();
        const auto kept = face.SlotAt("\\\\?\\sim#slow");
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(kept->state, SlotState::kFailed);
        EXPECT_NE(kept->reason.find("unplugged"), std::string::npos) << kept->reason;
        EXPECT_EQ(kept->serialNumber, "SN-1");
        Plug("next", L"SN-2", "1-4");
        ASSERT_TRUE(WaitFor([&] { return RecordsOf("SN-2") == 1; }));
        ASSERT_TRUE(WaitFor([&] { return face.LastBoard().slots.size() == 1; }));
    });
    const StationBoard board = face.LastBoard();
    ASSERT_EQ(board.slots.size(), 1u);
    EXPECT_EQ(board.slots[0].serialNumber, "SN-2");
}

// --count caps the device records: a device that does not answer is one of them, and one
// whose record would pass the count is not run. The good device's run waits until the silent
// one's probe has ended.
TEST_F(StationLoopTest, CountCapsTheRecordsSilentDevicesIncluded) {
    setup.count = 1;
    const std::string silentPath = "\\\\?\\sim#silent";
    const auto silentHandled = [&] {
        const auto slot = face.SlotAt(silentPath);
        return slot && (slot->state == SlotState::kNotRun || slot->state == SlotState::kFailed);
    };
    std::atomic<bool> waited{false};
    hooked.onSend = [&](const std::uint8_t* report) {
        if (report[1] == kCommandWriteMemory && !waited.exchange(true))
            WaitFor(silentHandled);
    };
    auto silent = Plug("silent", L"SN-S", "1-2");
    silent->SetNeverAnswer(true);
    silent->SetUnansweredTime(100ms);
    Plug("good", L"SN-G", "1-1");
    const StationEnd end = RunStation(devices, setup, face, stop);
    hooked.onSend = nullptr;
    EXPECT_EQ(end.reason, StopReason::kCount);
    EXPECT_EQ(RecordsOf("SN-G"), 1);
    EXPECT_EQ(RecordsOf("SN-S"), 0);
    const auto slot = face.SlotAt(silentPath);
    ASSERT_TRUE(slot.has_value());
    EXPECT_EQ(slot->state, SlotState::kNotRun);
    EXPECT_EQ(slot->reason, "--count 1 reached");
}

// A device another program holds waits, on the board too, until its run really starts.
TEST_F(StationLoopTest, AHeldDeviceWaitsSteadilyUntilItsRunStarts) {
    LockAnchor anchor;
    SimDeviceConfig config;
    config.path = L"\\\\?\\sim#held";
    config.serialNumber = L"SN-H";
    config.lockAnchor = anchor.Path();
    auto other = std::make_unique<OtherProgramRun>(anchor.Path());
    ASSERT_TRUE(other->IsHeld());
    RunWhile([&] {
        sim.AddDevice(config);
        ASSERT_TRUE(WaitFor([&] {
            const auto slot = face.SlotAt("\\\\?\\sim#held");
            return slot && slot->state == SlotState::kWaiting;
        }));
        LetListingsPass(12);  // several tries of the hold
        other.reset();
        ASSERT_TRUE(WaitFor([&] { return RecordsOf("SN-H") == 1; }));
    });
    const std::vector<SlotState> states = face.StatesOf("\\\\?\\sim#held");
    const auto waiting = std::count(states.begin(), states.end(), SlotState::kWaiting);
    EXPECT_EQ(waiting, 1) << "waiting, then its run; " << states.size() << " changes";
    EXPECT_EQ(states.back(), SlotState::kOk);
}

#ifndef _WIN32
TEST_F(StationLoopTest, ARecordThatCannotBeWrittenIsGivenToTheFaceAndEndsTheRuns) {
    std::optional<FileSizeLimit> full;
    const StationEnd end = RunWhile([&] {
        // The start record is on the disk; then the disk is full.
        ASSERT_TRUE(WaitFor([&] { return !face.LastBoard().header.imagePath.empty(); }));
        full.emplace(std::filesystem::file_size(dir.Path() / "records.jsonl") + 10);
        Plug("a", L"SN-A", "1-1");
        ASSERT_TRUE(WaitFor([&] { return !face.Lost().empty(); }));
        Plug("b", L"SN-B", "1-2");
        std::this_thread::sleep_for(500ms);
    });
    full.reset();
    EXPECT_TRUE(end.recordLost);
    ASSERT_EQ(face.Lost().size(), 2u);  // the device's record and the stop record
    EXPECT_NE(face.Lost().front().find("\"serialNumber\":\"SN-A\""), std::string::npos);
    EXPECT_EQ(sim.Find(L"\\\\?\\sim#b")->Memory()[0], 0xFF) << "no run starts after a lost record";
}
#endif

}  // namespace
