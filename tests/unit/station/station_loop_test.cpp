// The station engine with a face of its own: what the face is told (events, the board, its
// tally and first-pass yield, a lost record), what the records say about the face (program,
// the face's words for its stop and its end code), and the stop a face asks for.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../cli/file_size_limit.h"
#include "../image/temp_dir.h"
#include "image/file_system.h"
#include "sim/sim_hid_backend.h"
#include "station/station_loop.h"
#include "text/utf8.h"

namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

class TestDevices : public DeviceSource {
  public:
    explicit TestDevices(HidBackend& backend) : backend_(backend) {}
    HidBackend& Backend() override { return backend_; }
    std::string Description() const override { return "the test's devices"; }
    std::string PermissionFix() const override { return "grant the test access"; }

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

  private:
    std::mutex mutex_;
    StationBoard board_;
    std::vector<std::pair<StationEvent, StationSlot>> events_;
    std::vector<std::string> messages_;
    std::vector<std::string> lost_;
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
        ASSERT_TRUE(
            LoadCheckedImage(PlatformFileSystem(), dir.Wide("fw.rom"), &setup.image.image, &error))
            << error;
        setup.image.path = dir.Wide("fw.rom");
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
        setup.logPath = dir.Wide("records.jsonl");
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

    TempDir dir;
    SimHidBackend sim;
    TestDevices devices{sim};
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
        ASSERT_TRUE(WaitFor([&] { return face.LastBoard().slots.empty(); }));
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
