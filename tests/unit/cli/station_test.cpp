// tarvo-cli station over simulated devices that a second thread plugs and unplugs: each
// attached device runs once until it is unplugged, every finished run leaves exactly one
// record, and the log is checked before any device is touched.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "cli/station_board.h"
#include "cli_fixture.h"
#include "file_size_limit.h"
#include "device/command_codes.h"
#include "image/sha256.h"
#include "lock_anchor.h"

namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

std::wstring SimPath(const std::string& name) {
    return L"\\\\?\\sim#" + std::wstring(name.begin(), name.end());
}

class StationTest : public CliTest {
  protected:
    void SetUp() override {
        imageBytes = RandomImage();
        image = WriteImage("fw.rom", imageBytes);
        log = PathOf("records.jsonl");
    }

    // Runs the station while script plugs and unplugs devices on another thread. Should the
    // station not end within 20 s of the script, Ctrl+C ends it (and the test fails on it).
    CliOutcome RunWhile(const std::vector<std::string>& args, const std::function<void()>& script) {
        std::atomic<bool> done{false};
        std::thread driver([&] {
            script();
            if (!WaitFor([&] { return done.load(); }, 20s)) {
                timedOut = true;
                interrupt = true;
            }
        });
        const CliOutcome outcome = Run(args);
        done = true;
        driver.join();
        return outcome;
    }

    CliOutcome RunStation(const std::vector<std::string>& args) {
        return RunWhile(args, [] {});
    }

    static bool WaitFor(const std::function<bool()>& condition,
                        std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    std::vector<std::string> LogLines() const {
        std::ifstream in(dir.Path() / "records.jsonl", std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // The device records; SessionRecords: the station's start and stop records.
    std::vector<Json> Records() const { return LogRecords(false); }
    std::vector<Json> SessionRecords() const { return LogRecords(true); }

    std::vector<Json> LogRecords(bool sessions) const {
        std::vector<Json> records;
        for (const std::string& line : LogLines()) {
            Json record = Json::parse(line);
            if ((record.value("kind", "") == "session") == sessions)
                records.push_back(std::move(record));
        }
        return records;
    }

    // The record of the device with this serial number.
    Json RecordOf(const std::string& serial) const {
        for (const Json& record : Records()) {
            if (record["serialNumber"] == serial)
                return record;
        }
        return Json();
    }

    std::string RecordsImageSha256() const {
        return Sha256Hex(imageBytes.data(), imageBytes.size());
    }

    std::shared_ptr<SimDevice> Device(const std::string& name, const std::string& port = "") {
        return AddDevice(name, 1, std::wstring(name.begin(), name.end()), port);
    }

    // A device with a cell that keeps its value: its burn fails at the read-back. Set up
    // before it is plugged, so that no run can start on it sound.
    std::shared_ptr<SimDevice> BadDevice(const std::string& name) {
        SimDeviceConfig config;
        config.path = SimPath(name);
        config.serialNumber = std::wstring(name.begin(), name.end());
        config.stuckBytes[0x100] = static_cast<std::uint8_t>(~imageBytes[0x100]);
        return sim.AddDevice(config);
    }

    std::vector<std::uint8_t> imageBytes;
    std::string image;
    std::string log;
    std::atomic<bool> timedOut{false};
};

TEST_F(StationTest, BurnsEachAttachedDeviceOnceAndRecordsEach) {
    auto a = Device("a");
    auto b = Device("b");
    a->SetMemory(4, {1, 2});
    const CliOutcome run =
        RunStation({"station", image, "--device", "0a12:0001", "--log", log, "--count", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(a->Memory(), imageBytes);
    EXPECT_EQ(b->Memory(), imageBytes);
    EXPECT_EQ(CountRequests(*a, kCommandWriteMemory), CountRequests(*b, kCommandWriteMemory));
    const auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[0]["recordId"], records[1]["recordId"]);
    EXPECT_EQ(records[0]["recordId"].get<std::string>().size(), 36u);
    const Json ra = RecordOf("a");
    EXPECT_EQ(ra["result"], "ok");
    EXPECT_EQ(ra["ok"], true);
    EXPECT_EQ(ra["operation"], "burn");
    EXPECT_EQ(ra["path"], "\\\\?\\sim#a");
    EXPECT_EQ(ra["before"]["revision"], "2.1");
    EXPECT_EQ(ra["revision"], ra["image"]["revision"]) << "what the device holds after the run";
    EXPECT_EQ(ra["image"]["sha256"], RecordsImageSha256());
    EXPECT_EQ(ra["image"].value("bytesLeftAsTheyWere", -1), 0);
    EXPECT_FALSE(ra["host"].get<std::string>().empty());
    EXPECT_LE(ra["startTime"].get<std::string>(), ra["endTime"].get<std::string>());
    EXPECT_TRUE(std::filesystem::path(ra["image"]["path"].get<std::string>()).is_absolute());
    const std::string& out = run.out;
    for (const char* event : {"attached - 0a12:0001 a ", "started - 0a12:0001 a ",
                              "finished - 0a12:0001 a \\\\?\\sim#a: OK; burned and verified"})
        EXPECT_NE(out.find(event), std::string::npos) << event << "\n" << out;
    EXPECT_NE(out.find("station stopped: OK 2, failed 0, running 0"), std::string::npos) << out;
}

// A shift can be traced: the station's start record comes first, its stop record last, and
// every record between carries the session's id and the tags as given.
TEST_F(StationTest, EveryRecordOfASessionCarriesItsIdAndTags) {
    Device("a");
    Device("b");
    const std::string operatorName = "Ann \"Q\"\tO'Neil";
    const CliOutcome run = RunStation({"station", image, "--device", "0a12:0001", "--log", log,
                                       "--count", "2", "--tag", "lot=L2026-118", "--tag",
                                       "operator=" + operatorName, "--tag", "wo=a=b"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 4u);
    const Json start = Json::parse(lines.front());
    const Json stop = Json::parse(lines.back());
    EXPECT_EQ(start["kind"], "session");
    EXPECT_EQ(start["event"], "start");
    EXPECT_EQ(stop["event"], "stop");
    const Json tags = {{"lot", "L2026-118"}, {"operator", operatorName}, {"wo", "a=b"}};
    std::set<std::string> ids;
    for (const std::string& line : lines) {
        const Json record = Json::parse(line);
        EXPECT_EQ(record["sessionId"], start["sessionId"]) << line;
        EXPECT_EQ(record["tags"], tags) << line;
        ids.insert(record["recordId"].get<std::string>());
    }
    EXPECT_EQ(ids.size(), 4u) << "each record its own id";
    EXPECT_NE(start["recordId"], start["sessionId"]);
    EXPECT_EQ(start["program"], "tarvo-cli");
    EXPECT_FALSE(start["host"].get<std::string>().empty());
    EXPECT_EQ(start["image"]["sha256"], RecordsImageSha256());
    EXPECT_EQ(start["settings"]["device"], "0a12:0001");
    EXPECT_EQ(start["settings"]["count"], 2);
    EXPECT_EQ(start["settings"]["simulated"], false);
    EXPECT_EQ(stop["startTime"], start["startTime"]);
    EXPECT_LE(stop["startTime"].get<std::string>(), stop["endTime"].get<std::string>());
    EXPECT_EQ(stop["reason"], "count");
    EXPECT_EQ(stop["exitCode"], 0);
    EXPECT_EQ(
        stop["tally"],
        Json({{"ok", 2}, {"failed", 0}, {"unplugged", 0}, {"stopped", 0}, {"unrecorded", 0}}));
}

// Failures in a row stop new runs (a fixture or image problem must not reject a whole
// tray); a run still going finishes and is recorded, a device plugged after is not run.
TEST_F(StationTest, StopAfterFailuresInARowLetsTheRunningOneFinish) {
    auto slow = Device("slow");
    std::shared_ptr<SimDevice> late;
    std::atomic<bool> latePlugged{false};
    // The slow device is held at its first answer after its writes began (the read-back:
    // a direct write reads nothing between its chunks) until the late device has been probed.
    backend.onReceive = [&](const std::wstring& path) {
        if (path == SimPath("slow") && CountRequests(*slow, kCommandWriteMemory) > 0)
            WaitFor([&] { return latePlugged && !late->Requests().empty(); });
    };
    const CliOutcome run = RunWhile(
        {"station", image, "--device", "0a12:0001", "--log", log, "--stop-after-failures", "2"},
        [&] {
            ASSERT_TRUE(WaitFor([&] { return CountRequests(*slow, kCommandWriteMemory) > 0; }));
            for (const char* name : {"bad1", "bad2"})
                BadDevice(name);
            ASSERT_TRUE(WaitFor([&] { return Records().size() == 2; }));
            late = Device("late");
            latePlugged = true;
        });
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_FALSE(timedOut) << "the station ends once the running device has";
    EXPECT_EQ(RecordOf("slow")["result"], "ok");
    EXPECT_EQ(RecordOf("bad1")["result"], "failed");
    EXPECT_EQ(RecordOf("bad2")["result"], "failed");
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(CountRequests(*late, kCommandWriteMemory), 0);
    EXPECT_EQ(Records().size(), 3u);
    const std::string said = run.out + run.err;
    EXPECT_NE(said.find("stopping: 2 failures in a row"), std::string::npos) << said;
    const Json stop = SessionRecords().back();
    EXPECT_EQ(stop["reason"], "failures-in-a-row");
    EXPECT_NE(stop["message"].get<std::string>().find("2 failures in a row"), std::string::npos);
    EXPECT_EQ(stop["exitCode"], 1);
    EXPECT_EQ(stop["tally"]["ok"], 1);
    EXPECT_EQ(stop["tally"]["failed"], 2);
}

// Only failures in a row count: an ok run between two failures starts the count again.
TEST_F(StationTest, AnOkRunBetweenFailuresStartsTheCountAgain) {
    const CliOutcome run = RunWhile({"station", image, "--device", "0a12:0001", "--log", log,
                                     "--count", "3", "--stop-after-failures", "2"},
                                    [&] {
                                        BadDevice("bad1");
                                        ASSERT_TRUE(WaitFor([&] { return Records().size() == 1; }));
                                        Device("good");
                                        ASSERT_TRUE(WaitFor([&] { return Records().size() == 2; }));
                                        BadDevice("bad2");
                                    });
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_EQ(Records().size(), 3u);
    EXPECT_EQ(RecordOf("good")["result"], "ok");
    EXPECT_EQ(RecordOf("bad2")["result"], "failed");
    EXPECT_EQ(SessionRecords().back()["reason"], "count");
}

// Rescans go on while devices run (every 250 ms without the system's notifications): they
// must leave a running device's exchanges alone.
TEST_F(StationTest, RescansDuringALongRunLeaveItAlone) {
    auto slow = Device("slow");
    auto quick = Device("quick");
    slow->SetLatency(std::chrono::microseconds(300));
    const CliOutcome run =
        RunStation({"station", image, "--device", "0a12:0001", "--log", log, "--count", "2"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(slow->Memory(), imageBytes);
    EXPECT_EQ(RecordOf("slow")["result"], "ok");
}

// A device left attached after its run is not burned again; unplugged and plugged again, it
// is a new run.
TEST_F(StationTest, RunsAgainOnlyAfterAReplug) {
    auto a = Device("a");
    std::shared_ptr<SimDevice> again;
    int writesWhileAttached = -1;
    const CliOutcome run =
        RunWhile({"station", image, "--device", "0a12:0001", "--log", log, "--count", "2"}, [&] {
            ASSERT_TRUE(WaitFor([&] { return Records().size() == 1; }));
            const int writes = CountRequests(*a, kCommandWriteMemory);
            std::this_thread::sleep_for(800ms);  // several rescans
            writesWhileAttached = CountRequests(*a, kCommandWriteMemory) - writes;
            sim.RemoveDevice(SimPath("a"));
            std::this_thread::sleep_for(600ms);
            again = Device("a");
        });
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(writesWhileAttached, 0);
    ASSERT_EQ(Records().size(), 2u) << run.out;
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Memory(), imageBytes);
    EXPECT_NE(run.out.find("removed - 0a12:0001 a"), std::string::npos) << run.out;
}

// A device another program (another station) runs on waits, and is not burned again once
// the other program has burned it with the same image; one it left different is burned.
TEST_F(StationTest, ADeviceHeldElsewhereWaitsAndIsNotBurnedTwice) {
    LockAnchor anchorA, anchorB;
    auto device = [&](const std::string& name, LockAnchor& anchor) {
        SimDeviceConfig config;
        config.path = SimPath(name);
        config.serialNumber = std::wstring(name.begin(), name.end());
        config.lockAnchor = anchor.Path();
        return sim.AddDevice(config);
    };
    auto burnedThere = device("a", anchorA);
    auto leftThere = device("b", anchorB);
    auto otherA = std::make_unique<OtherProgramRun>(anchorA.Path());
    auto otherB = std::make_unique<OtherProgramRun>(anchorB.Path());
    ASSERT_TRUE(otherA->IsHeld() && otherB->IsHeld());
    int writesWhileHeld = -1;
    const CliOutcome run =
        RunWhile({"station", image, "--device", "0a12:0001", "--log", log, "--count", "2"}, [&] {
            std::this_thread::sleep_for(1500ms);
            writesWhileHeld = CountRequests(*burnedThere, kCommandWriteMemory) +
                              CountRequests(*leftThere, kCommandWriteMemory);
            burnedThere->SetMemory(0, imageBytes);  // what the other program's burn left
            otherA.reset();
            otherB.reset();
        });
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(writesWhileHeld, 0);
    EXPECT_NE(run.out.find("waiting - 0a12:0001 a \\\\?\\sim#a: in use by another program"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(CountRequests(*burnedThere, kCommandWriteMemory), 0);
    EXPECT_EQ(RecordOf("a")["message"], "already identical; nothing written");
    EXPECT_EQ(leftThere->Memory(), imageBytes);
    EXPECT_EQ(RecordOf("b")["result"], "ok");
    EXPECT_EQ(Records().size(), 2u);
}

TEST_F(StationTest, CountStartsNoMoreRunsThanItWaitsFor) {
    auto a = Device("a");
    auto b = Device("b");
    auto c = Device("c");
    const CliOutcome run =
        RunStation({"station", image, "--device", "0a12:0001", "--log", log, "--count", "2"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(Records().size(), 2u);
    int untouched = 0;
    for (const auto& device : {a, b, c})
        untouched += CountRequests(*device, kCommandWriteMemory) == 0 ? 1 : 0;
    EXPECT_EQ(untouched, 1);
}

TEST_F(StationTest, CtrlCStopsBothRunningDevicesAndRecordsThemAsStopped) {
    auto a = Device("a");
    auto b = Device("b");
    // Ctrl+C once both are writing: each device's worker holds its 10th write until the
    // other one has come that far. Writes that begin after Ctrl+C are counted.
    std::mutex mutex;
    std::condition_variable bothWriting;
    std::map<std::thread::id, int> writesByWorker;
    int workersAtTen = 0;
    int writesAfterCtrlC = 0;
    backend.onSend = [&](const std::uint8_t* report) {
        if (report[1] != kCommandWriteMemory)
            return;
        std::unique_lock<std::mutex> lock(mutex);
        if (interrupt) {
            ++writesAfterCtrlC;
            return;
        }
        if (++writesByWorker[std::this_thread::get_id()] != 10)
            return;
        if (++workersAtTen == 2) {
            interrupt = true;
            bothWriting.notify_all();
        } else {
            bothWriting.wait_for(lock, 10s, [&] { return workersAtTen == 2; });
        }
    };
    const CliOutcome run = RunStation({"station", image, "--device", "0a12:0001", "--log", log});
    EXPECT_EQ(run.exitCode, 130) << run.out << run.err;
    const auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    for (const Json& record : records) {
        EXPECT_EQ(record["result"], "stopped");
        EXPECT_EQ(record["exitCode"], 130);
    }
    EXPECT_EQ(SessionRecords().back()["reason"], "interrupted");
    EXPECT_EQ(SessionRecords().back()["exitCode"], 130);
    EXPECT_EQ(SessionRecords().back()["tally"]["stopped"], 2);
    EXPECT_EQ(workersAtTen, 2);
    EXPECT_EQ(writesAfterCtrlC, 0) << "each run stops after its current chunk";
    EXPECT_NE(run.out.find("station stopped: OK 0, failed 0, running 0, stopped 2"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.err.find("interrupted"), std::string::npos);
}

TEST_F(StationTest, FailedAndUnpluggedDevicesAreRecordedAsSuch) {
    auto failing = Device("failing");
    auto leaving = Device("leaving");
    auto good = Device("good");
    auto silent = Device("silent");
    failing->FailCommand(kCommandWriteMemory, SimFault::kSend, 1000, 20);
    leaving->SetUnplugAfter(300);
    silent->SetNeverAnswer(true);
    const CliOutcome run =
        RunStation({"station", image, "--device", "0a12:0001", "--log", log, "--count", "4"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    ASSERT_EQ(Records().size(), 4u);
    EXPECT_EQ(RecordOf("silent")["result"], "failed");
    EXPECT_EQ(RecordOf("silent")["message"], "the device does not answer; nothing was written");
    EXPECT_EQ(CountRequests(*silent, kCommandWriteMemory), 0);
    EXPECT_EQ(RecordOf("failing")["result"], "failed");
    EXPECT_FALSE(RecordOf("failing")["outcome"]["stage"].is_null());
    EXPECT_EQ(RecordOf("failing")["outcome"]["memoryChanged"], true);
    EXPECT_TRUE(RecordOf("good")["index"].is_null());
    EXPECT_EQ(RecordOf("leaving")["result"], "unplugged");
    EXPECT_EQ(RecordOf("leaving")["outcome"]["cause"], "unplugged");
    EXPECT_EQ(RecordOf("good")["result"], "ok");
    EXPECT_NE(run.out.find("finished - 0a12:0001 failing \\\\?\\sim#failing: FAILED: "),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("removed - 0a12:0001 leaving"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("OK 1, failed 3, running 0"), std::string::npos) << run.out;
}

// A device that does not answer holds up nobody: the other device is probed, burned and
// recorded while the silent one's first probe still waits for its answer (here until the
// other's record is written; a probe on the station's loop would wait in vain).
TEST_F(StationTest, ASilentDeviceHoldsUpNoOtherDevice) {
    auto silent = Device("silent", "1-2.4");
    auto good = Device("good", "1-2.5");
    silent->SetNeverAnswer(true);
    std::atomic<bool> waited{false};
    std::atomic<bool> goodDoneFirst{false};
    backend.onReceive = [&](const std::wstring& path) {
        if (path == SimPath("silent") && !waited.exchange(true))
            goodDoneFirst = WaitFor([&] { return !RecordOf("good").is_null(); }, 15s);
    };
    const CliOutcome run =
        RunStation({"station", "--device", "0a12:0001", image, "--log", log, "--count", "2"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_TRUE(goodDoneFirst) << run.out;
    EXPECT_EQ(good->Memory(), imageBytes);
    // The silent device's record is its own: its port, its report mode, its attempt's times.
    const Json silentRecord = RecordOf("silent");
    const Json goodRecord = RecordOf("good");
    ASSERT_FALSE(silentRecord.is_null()) << run.out;
    EXPECT_EQ(silentRecord["result"], "failed");
    EXPECT_EQ(silentRecord["outcome"]["cause"], "no-answer");
    EXPECT_EQ(silentRecord["port"], "1-2.4");
    EXPECT_EQ(silentRecord["mode"], goodRecord["mode"]);
    const auto time = [](const Json& record, const char* name, const char* oldName) {
        return record.value(name, record.value(oldName, std::string()));
    };
    const std::string started = time(silentRecord, "startTime", "started");
    EXPECT_GT(started, "2000") << silentRecord;
    // It waited until the good device was done.
    EXPECT_LE(time(goodRecord, "endTime", "finished"), time(silentRecord, "endTime", "finished"));
    EXPECT_GT(silentRecord["milliseconds"].get<long long>(), 0) << silentRecord;
}

// A device unplugged after its run while an enumeration is under way (one that takes long
// beside a device that does not answer) is removed, never taken for a new device.
TEST_F(StationTest, ADeviceUnpluggedDuringAnEnumerationIsRemovedNotRunAgain) {
    auto a = Device("a", "1-2.1");
    auto silent = Device("silent", "1-2.2");
    silent->SetNeverAnswer(true);
    silent->SetUnansweredTime(2s);
    std::shared_ptr<SimDevice> late;
    const CliOutcome run =
        RunWhile({"station", "--device", "0a12:0001", image, "--log", log, "--count", "3"}, [&] {
            ASSERT_TRUE(WaitFor([&] { return !RecordOf("a").is_null(); }));
            std::this_thread::sleep_for(500ms);  // within a probe of the silent device
            sim.RemoveDevice(SimPath("a"));
            std::this_thread::sleep_for(3s);
            late = Device("late", "1-2.3");
        });
    ASSERT_FALSE(timedOut) << run.out;
    const auto records = Records();
    ASSERT_EQ(records.size(), 3u) << run.out;
    for (const Json& record : records)
        EXPECT_FALSE(record["serialNumber"].is_null()) << record;
    EXPECT_EQ(RecordOf("a")["result"], "ok");
    EXPECT_EQ(RecordOf("silent")["result"], "failed") << run.out;
    EXPECT_EQ(RecordOf("late")["result"], "ok") << run.out;
}

// A board slow to answer after it is plugged in (its first probes go unanswered) runs
// normally once it answers within its time, however often the station rescans meanwhile.
TEST_F(StationTest, ABoardThatAnswersAfterAMomentRunsNormally) {
    auto slow = Device("slow");
    slow->FailCommand(kCommandProbe, SimFault::kReceive, 6);
    const CliOutcome run =
        RunStation({"station", "--device", "0a12:0001", image, "--log", log, "--count", "1"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(RecordOf("slow")["result"], "ok") << run.out;
    EXPECT_EQ(slow->Memory(), imageBytes);
}

// Unplugged and plugged in again between two enumerations, at the same port and path with
// the same serial number: a new unit, with a run and a record of its own.
TEST_F(StationTest, EveryPlugIsAUnitEvenAtTheSamePortPathAndSerial) {
    auto first = Device("a", "1-2.1");
    std::shared_ptr<SimDevice> second;
    const CliOutcome run =
        RunWhile({"station", "--device", "0a12:0001", image, "--log", log, "--count", "2"}, [&] {
            ASSERT_TRUE(WaitFor([&] { return Records().size() == 1; }));
            sim.RemoveDevice(SimPath("a"));
            second = Device("a", "1-2.1");  // at once: no enumeration sees it gone
        });
    ASSERT_FALSE(timedOut) << run.out;
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    ASSERT_EQ(Records().size(), 2u) << run.out;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Memory(), imageBytes);
}

// --port as every command takes it: repeated, or ports separated by commas.
TEST_F(StationTest, OnlyTheGivenPortsAndIds) {
    auto a = Device("a", "1-2.1");
    auto b = Device("b", "1-2.2");
    auto elsewhere = Device("elsewhere", "1-2.4");
    auto other = AddDevice("other", 2, L"other", "1-2.3");
    const CliOutcome run = RunStation({"station", image, "--device", "0a12:0001", "--log", log,
                                       "--count", "2", "--port", "1-2.2,1-2.3", "--port", "1-2.1"});
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(CountRequests(*elsewhere, kCommandWriteMemory), 0);
    EXPECT_EQ(CountRequests(*other, kCommandWriteMemory), 0);
    EXPECT_EQ(a->Memory(), imageBytes);
    EXPECT_EQ(b->Memory(), imageBytes);
    EXPECT_EQ(RecordOf("b")["port"], "1-2.2");
    EXPECT_NE(run.out.find("attached 1-2.2 0a12:0001 b"), std::string::npos) << run.out;
}

// What burn refuses, station refuses, before any device is touched; and a station burns
// only the product it is told, naming the products attached when it is not told one.
TEST_F(StationTest, RefusesWhatBurnRefusesAndAStationWithoutAProduct) {
    auto a = Device("a");
    auto b = Device("b");
    auto other = AddDevice("other", 2, L"other");
    std::string hex;
    while (hex.size() < 20000)
        hex += ":10010000214601360121470136007EFE09D2190140\r\n";
    const std::string text = WriteImage("notes.rom", {'h', 'e', 'l', 'l', 'o', '\n'});
    const std::string intelHex =
        WriteImage("fw.hex", std::vector<std::uint8_t>(hex.begin(), hex.end()));
    const std::string wrongHash(64, 'e');
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> says;
    } cases[] = {
        {{"station", text, "--device", "0a12:0001"}, 5, {"looks like plain text", "--raw"}},
        {{"station", intelHex, "--device", "0a12:0001"}, 5, {"Intel HEX"}},
        {{"station", image, "--device", "0a12:0001", "--expect-sha256", wrongHash},
         5,
         {wrongHash, RecordsImageSha256()}},
        {{"station", image},
         2,
         {"--device VID:PID", "attached now: 0a12:0001 (2 devices), 0a12:0002"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--log", log});
        const CliOutcome run = RunStation(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
        for (const std::string& says : c.says)
            EXPECT_NE(run.err.find(says), std::string::npos) << says << "\n" << run.err;
    }
    for (const auto& device : {a, b, other})
        EXPECT_TRUE(device->Requests().empty());
    EXPECT_TRUE(LogLines().empty());
    sim.RemoveDevice(SimPath("a"));
    sim.RemoveDevice(SimPath("other"));
    const CliOutcome none = RunStation({"station", image, "--log", log});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_NE(none.err.find("attached now: 0a12:0001\n"), std::string::npos) << none.err;
    sim.RemoveDevice(SimPath("b"));
    EXPECT_NE(RunStation({"station", image}).err.find("none is attached now"), std::string::npos);

    // --raw: the file is meant as it is.
    auto c = Device("c");
    const CliOutcome raw = RunStation(
        {"station", text, "--raw", "--device", "0a12:0001", "--log", log, "--count", "1"});
    EXPECT_EQ(raw.exitCode, 0) << raw.out << raw.err;
    EXPECT_EQ(c->Memory()[1], 'e');
}

// A short image is said where a station's users look: the board's header, the line of each
// run's start, and every record.
TEST_F(StationTest, AShortImageIsSaidOnTheBoardAtEachStartAndInEachRecord) {
    const std::string shortImage = WriteImage("short.rom", RandomImage(100));
    const std::string says =
        "short image: 100 of 32768 bytes; device memory from 100 on left as it was";
    Device("a");
    const CliOutcome events =
        RunStation({"station", shortImage, "--device", "0a12:0001", "--log", log, "--count", "1"});
    EXPECT_EQ(events.exitCode, 0) << events.out << events.err;
    EXPECT_NE(events.out.find("started - 0a12:0001 a \\\\?\\sim#a: " + says), std::string::npos)
        << events.out;
    EXPECT_EQ(RecordOf("a")["image"]["bytesLeftAsTheyWere"], 32668);

    boardTerminal = true;
    sim.RemoveDevice(SimPath("a"));
    Device("b");
    const CliOutcome board =
        RunStation({"station", shortImage, "--device", "0a12:0001", "--log", log, "--count", "1"});
    EXPECT_EQ(board.exitCode, 0) << board.out << board.err;
    EXPECT_NE(board.out.find("OK 1, failed 0, running 0\n" + says + "\n"), std::string::npos)
        << board.out;
    EXPECT_EQ(RecordOf("b")["image"]["bytesLeftAsTheyWere"], 32668);
}

// A log that is no file to append records to (the image itself, a device, a FIFO, a folder)
// is refused before anything is touched, and left as it was.
TEST_F(StationTest, ALogThatCannotBeWrittenIsRefusedBeforeAnyDeviceIsTouched) {
    auto a = Device("a");
    std::filesystem::create_directory(dir.Path() / "folder");
    std::vector<std::pair<std::string, std::string>> cases = {
        {PathOf("missing/records.jsonl"), "does not exist"},
        {PathOf("folder"), "is a folder"},
        {image, "is the image file itself"}};
#ifndef _WIN32
    std::filesystem::create_symlink(image, dir.Path() / "link.rom");
    ASSERT_EQ(::mkfifo(PathOf("fifo").c_str(), 0600), 0);
    cases.push_back({PathOf("link.rom"), "is the image file itself"});
    cases.push_back({PathOf("fifo"), "is not a regular file"});
    cases.push_back({"/dev/null", "is not a regular file"});
#endif
    for (const auto& c : cases) {
        const CliOutcome run =
            RunStation({"station", image, "--device", "0a12:0001", "--log", c.first});
        EXPECT_EQ(run.exitCode, 5) << c.first;
        EXPECT_NE(run.err.find(c.second), std::string::npos) << run.err;
        EXPECT_TRUE(a->Requests().empty()) << c.first;
    }
    EXPECT_EQ(dir.Read("fw.rom"), imageBytes);
}

TEST_F(StationTest, ALogThatIsNotJsonLinesIsAppendedToNeverRewritten) {
    Device("a");
    const std::string before = "operator notes, not JSON\n{\"half\":";
    dir.Write("records.jsonl", std::vector<std::uint8_t>(before.begin(), before.end()));
    const CliOutcome run =
        RunStation({"station", image, "--device", "0a12:0001", "--log", log, "--count", "1"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto bytes = dir.Read("records.jsonl");
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.rfind(before, 0), 0u) << "kept as it was";
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 5u) << "the records on lines of their own";
    EXPECT_EQ(Json::parse(lines[2])["event"], "start");
    EXPECT_EQ(Json::parse(lines[3])["result"], "ok");
    EXPECT_EQ(Json::parse(lines[4])["event"], "stop");
}

#ifndef _WIN32
// The disk fills while two devices run: the fast one's record is cut short. No more runs
// start, but the slow one, still running, gets its record tried when it ends (space is back
// by then): on a line of its own after the fragment. The lost record is said on the device's
// line and printed whole on stderr; the station exits with 5.
TEST_F(StationTest, ARecordThatCannotBeWrittenIsKeptBesideAndTheRunningOnesStillRecorded) {
    Device("fast");
    auto slowDevice = Device("slow");
    slowDevice->SetLatency(std::chrono::milliseconds(1));
    // Each device is probed on a thread of its own: the fast one is held until the slow one
    // writes, so that it is still running when the fast one's record fails.
    // The disk fills then, after the station's start record: 100 bytes are left.
    std::atomic<bool> slowWriting{false};
    std::optional<FileSizeLimit> full;
    std::atomic<std::size_t> fullAt{0};
    backend.onReceive = [&](const std::wstring& path) {
        if (path != SimPath("fast") || slowWriting)
            return;
        slowWriting = WaitFor([&] { return CountRequests(*slowDevice, kCommandWriteMemory) > 0; });
        const std::size_t size = dir.Read("records.jsonl").size();
        full.emplace(size + 100);
        fullAt = size;
    };
    std::shared_ptr<SimDevice> late;
    // Earlier lines make the file larger than a record: a new file beside it still has room.
    std::string before;
    while (before.size() < 20000)
        before += "{\"earlier\":1}\n";
    dir.Write("records.jsonl", std::vector<std::uint8_t>(before.begin(), before.end()));
    const CliOutcome run = RunWhile({"station", "--device", "0a12:0001", image, "--log", log}, [&] {
        ASSERT_TRUE(
            WaitFor([&] { return fullAt > 0 && dir.Read("records.jsonl").size() > fullAt; }));
        full->Lift();
        late = Device("late");
    });
    if (full)
        full->Lift();
    EXPECT_EQ(run.exitCode, 5) << run.out << run.err;
    EXPECT_FALSE(timedOut) << "the station ended once the running device had";
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(CountRequests(*late, kCommandWriteMemory), 0) << "no run starts after the failure";
    EXPECT_NE(run.err.find("the record could not be written to " + log), std::string::npos)
        << run.err;
    bool said = false;
    for (const std::string& line : Lines(run.out))
        said |= line.find(" finished - 0a12:0001 fast ") != std::string::npos &&
                line.find(": OK; burned and verified") != std::string::npos &&
                line.find("; the record could not be written") != std::string::npos;
    EXPECT_TRUE(said) << run.out;
    // The lost record, whole in unwritten-records.jsonl beside the records file, and said so.
    const std::string keptIn = PathOf("unwritten-records.jsonl");
    EXPECT_NE(run.err.find("the record is kept in " + keptIn), std::string::npos) << run.err;
    const std::vector<std::uint8_t> kept = dir.Read("unwritten-records.jsonl");
    const auto keptLines = Lines(std::string(kept.begin(), kept.end()));
    ASSERT_EQ(keptLines.size(), 1u);
    const std::string lostLine = keptLines[0];
    EXPECT_EQ(run.err.find(lostLine), std::string::npos) << "kept, not printed";
    const Json lost = Json::parse(lostLine);
    EXPECT_EQ(lost["serialNumber"], "fast") << run.err;
    EXPECT_EQ(lost["result"], "ok");
    // The file: the earlier line, the start record, the fragment, the slow device's whole
    // record, and the stop record that says why.
    auto lines = LogLines();
    lines.erase(lines.begin(), lines.end() - 4);
    ASSERT_EQ(lines.size(), 4u) << run.err;
    EXPECT_EQ(Json::parse(lines[0])["event"], "start");
    EXPECT_EQ(lines[1], lostLine.substr(0, 100)) << "the fragment of the lost record";
    const Json slow = Json::parse(lines[2]);
    EXPECT_EQ(slow["serialNumber"], "slow");
    EXPECT_EQ(slow["result"], "ok");
    EXPECT_NE(slow["recordId"], lost["recordId"]);
    const Json stop = Json::parse(lines[3]);
    EXPECT_EQ(stop["reason"], "record-failure");
    EXPECT_EQ(stop["exitCode"], 5);
    EXPECT_EQ(stop["tally"]["ok"], 2);
    EXPECT_EQ(stop["tally"]["unrecorded"], 1);
}
#endif

TEST_F(StationTest, AnImageChangedOnDiskIsToldOnceAndTheCheckedOneBurned) {
    Device("a");
    std::shared_ptr<SimDevice> later;
    const CliOutcome run =
        RunWhile({"station", image, "--device", "0a12:0001", "--log", log, "--count", "2"}, [&] {
            ASSERT_TRUE(WaitFor([&] { return Records().size() == 1; }));
            WriteImage("fw.rom", RandomImage(32768, 99));
            std::this_thread::sleep_for(2500ms);  // two looks at the file
            later = Device("later");
        });
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->Memory(), imageBytes);
    const std::string told = "changed on disk since the station started";
    const auto first = run.err.find(told);
    ASSERT_NE(first, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(told, first + 1), std::string::npos) << "once";
}

// The end of a station with more devices than --count: the last board shows what each
// device ended as, and the one never run says why instead of "waiting"; the event lines
// each start with the time, the first names the image, filters and records file.
TEST_F(StationTest, TheLastBoardShowsWhatEachDeviceEndedAs) {
    Device("a");
    Device("b");
    boardTerminal = true;
    const CliOutcome board =
        RunStation({"station", image, "--device", "0a12:0001", "--log", log, "--count", "1"});
    EXPECT_EQ(board.exitCode, 0) << board.out << board.err;
    const std::vector<std::string> lines = Lines(board.out);
    ASSERT_GE(lines.size(), 3u);
    const std::string last = lines[lines.size() - 3] + "\n" + lines[lines.size() - 2];
    EXPECT_NE(last.find("OK - unplug"), std::string::npos) << board.out;
    EXPECT_NE(last.find("not run: --count 1 reached"), std::string::npos) << board.out;
    EXPECT_EQ(lines.back(), "station stopped: OK 1, failed 0, running 0");

    // Ctrl+C during the runs: the last board says each device was stopped.
    sim.RemoveDevice(SimPath("a"));
    sim.RemoveDevice(SimPath("b"));
    Device("d");
    backend.onSend = [&](const std::uint8_t* report) {
        if (report[1] == kCommandWriteMemory)
            interrupt = true;
    };
    const CliOutcome stopped = RunStation({"station", image, "--device", "0a12:0001"});
    backend.onSend = nullptr;
    interrupt = false;
    EXPECT_EQ(stopped.exitCode, 130) << stopped.out << stopped.err;
    // The last board is what follows the last redraw's clear.
    const std::string lastBoard = stopped.out.substr(stopped.out.rfind("\x1b[J"));
    EXPECT_NE(lastBoard.find("STOPPED: interrupted while writing"), std::string::npos)
        << stopped.out;

    boardTerminal = false;
    Device("c", "1-1");
    const CliOutcome events =
        RunStation({"station", image, "--device", "0a12:0001", "--port", "1-1", "--count", "1"});
    EXPECT_EQ(events.exitCode, 0) << events.out << events.err;
    const std::vector<std::string> eventLines = Lines(events.out);
    const std::regex timed(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \S.*)");
    for (const std::string& line : eventLines)
        EXPECT_TRUE(std::regex_match(line, timed)) << line;
    ASSERT_FALSE(eventLines.empty());
    EXPECT_TRUE(std::regex_match(
        eventLines.front(),
        std::regex(".{24} station image \\S+ size 32768 revision \\S+ build \\S+ sha256 " +
                   RecordsImageSha256() + " device 0a12:0001 ports 1-1 records -")))
        << eventLines.front();
}

// The station ends once its runs are done; a probe still waiting for a device that does not
// answer is left behind, not waited for.
TEST_F(StationTest, TheStationEndsWithoutWaitingForAProbe) {
    Device("good", "1-1");
    auto silent = Device("silent", "1-2");
    silent->SetNeverAnswer(true);
    silent->SetUnansweredTime(30s);
    std::atomic<bool> ended{false};
    bool endedWhileProbing = false;
    std::thread driver([&] {
        endedWhileProbing = WaitFor([&] { return ended.load(); }, 15s);
        sim.RemoveDevice(SimPath("silent"));
    });
    const CliOutcome run =
        Run({"station", image, "--device", "0a12:0001", "--log", log, "--count", "1"});
    ended = true;
    driver.join();
    EXPECT_TRUE(endedWhileProbing);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(Records().size(), 1u);
}

// The terminal's last board tells how every device of the session ended, however few rows
// the terminal has.
TEST_F(StationTest, TheLastBoardListsEveryDevice) {
    for (int i = 0; i < 12; ++i)
        Device("d" + std::to_string(i), "1-" + std::to_string(i + 1));
    boardTerminal = true;
    boardSize.rows = 8;
    const CliOutcome run =
        RunStation({"station", image, "--device", "0a12:0001", "--log", log, "--count", "12"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string lastBoard = run.out.substr(run.out.rfind("\x1b[J"));
    EXPECT_EQ(lastBoard.find("more below"), std::string::npos) << lastBoard;
    int ok = 0;
    for (std::size_t at = lastBoard.find("OK - unplug"); at != std::string::npos;
         at = lastBoard.find("OK - unplug", at + 1))
        ++ok;
    EXPECT_EQ(ok, 12) << lastBoard;
}

StationSlot BoardSlot(std::string port, std::string path, SlotState state, int percent = 0,
                      std::string reason = "", std::string serial = "") {
    StationSlot slot;
    slot.port = std::move(port);
    slot.path = std::move(path);
    slot.vendorId = 0x0a12;
    slot.productId = 1;
    slot.state = state;
    slot.percent = percent;
    slot.reason = std::move(reason);
    slot.serialNumber = std::move(serial);
    return slot;
}

BoardHeader TestHeader() {
    BoardHeader header;
    header.imagePath = "/line/fw.rom";
    header.imageSize = 32768;
    header.hasTexts = true;
    header.revision = "3.2";
    header.build = "517";
    header.sha256 = "0123456789abcdef0123";
    header.product = "0a12:0001";
    header.ok = 1;
    header.failed = 1;
    header.running = 1;
    return header;
}

TEST(StationBoard, DevicesOrderedByPortThenPathUnderTheHeader) {
    BoardHeader header = TestHeader();
    header.ports = {"1-2.9", "1-2.10"};
    header.recordsPath = "/line/records.jsonl";
    const std::vector<std::string> rows =
        BoardRows(header,
                  {BoardSlot("", "/dev/hidraw1", SlotState::kWaiting),
                   BoardSlot("1-2.10", "/dev/hidraw2", SlotState::kOk),
                   BoardSlot("1-2.9", "/dev/hidraw3", SlotState::kChecking, 45),
                   BoardSlot("1-2.9", "/dev/hidraw0", SlotState::kFailed, 0, "writing failed")},
                  BoardFit{100, 24, false});
    const std::vector<std::string> expected = {
        "/line/fw.rom 32768 bytes, revision 3.2, build 517, sha256 0123456789ab",
        "product 0a12:0001, ports 1-2.9, 1-2.10; records /line/records.jsonl",
        "OK 1, failed 1, running 1",
        "1-2.9         0a12:0001  FAILED: writing failed - unplug",
        "1-2.9         0a12:0001  checking the write 45 %",
        "1-2.10        0a12:0001  OK - unplug",
        "/dev/hidraw1  0a12:0001  waiting",
    };
    EXPECT_EQ(rows, expected);
}

// A long reason wraps under the state at any width and is never cut; no row reaches the
// last column (where the terminal would wrap it and the redraw miscount).
TEST(StationBoard, ALongReasonWrapsWholeAtEveryWidth) {
    const std::string reason =
        "the read-back differs at 0x0300: device 0x00, image 0x43: the device did not keep "
        "what was written; the device holds 0xFF at address 0 until it is burned again";
    for (int columns : {60, 80, 120}) {
        SCOPED_TRACE(columns);
        const std::vector<std::string> rows =
            BoardRows(TestHeader(),
                      {BoardSlot("1-2.1", "/dev/hidraw1", SlotState::kFailed, 0, reason, "SN 4711"),
                       BoardSlot("1-2.2", "/dev/hidraw2", SlotState::kBurning, 10, "", "SN 4712")},
                      BoardFit{columns, 24, false});
        std::string joined;
        for (const std::string& row : rows) {
            EXPECT_LT(static_cast<int>(row.size()), columns) << row;
            joined += " " + row.substr(row.find_first_not_of(' '));
        }
        EXPECT_NE(joined.find("no records kept"), std::string::npos) << joined;
        EXPECT_NE(joined.find("FAILED: " + reason + " - unplug 1-2.2 "), std::string::npos)
            << joined;
        EXPECT_EQ(rows.back(), "1-2.2  0a12:0001  SN 4712  burning 10 %");
    }
}

// More devices than the terminal has rows: header and tally stay, whole devices fill the
// rest and the others are counted, leaving the last row free.
TEST(StationBoard, DevicesThatDoNotFitAreCounted) {
    std::vector<StationSlot> slots;
    for (int n = 1; n <= 20; ++n)
        slots.push_back(BoardSlot("1-" + std::to_string(n), "/dev/hidraw", SlotState::kFailed, 0,
                                  "the device does not answer; nothing was written"));
    for (int rows : {10, 24}) {
        SCOPED_TRACE(rows);
        const std::vector<std::string> board = BoardRows(TestHeader(), slots, {50, rows, false});
        // Three rows a device at 50 columns: the rows left over are fewer than that.
        ASSERT_LE(static_cast<int>(board.size()), rows - 1);
        EXPECT_GT(static_cast<int>(board.size()), rows - 1 - 3);
        EXPECT_EQ(board[3], "OK 1, failed 1, running 1");
        int shown = 0;
        for (const std::string& row : board)
            shown += row.rfind("1-", 0) == 0 ? 1 : 0;
        EXPECT_EQ(board.back(), "+" + std::to_string(20 - shown) + " more below");
        // The last device shown is whole.
        EXPECT_EQ(board[board.size() - 2], "                 unplug");
    }
}

TEST(StationBoard, ColourOnlyWhereWanted) {
    const std::vector<StationSlot> slots = {
        BoardSlot("1-1", "", SlotState::kOk), BoardSlot("1-2", "", SlotState::kFailed, 0, "why"),
        BoardSlot("1-3", "", SlotState::kWaiting), BoardSlot("1-4", "", SlotState::kBurning, 5)};
    std::string coloured;
    for (const std::string& row : BoardRows(TestHeader(), slots, {80, 24, true}))
        coloured += row + "\n";
    for (const char* part :
         {"\x1b[32mOK - unplug\x1b[0m\n", "\x1b[31mFAILED: why - unplug\x1b[0m\n",
          "\x1b[33mwaiting\x1b[0m\n", "  burning 5 %\n", "; \x1b[33mno records kept\x1b[0m\n"})
        EXPECT_NE(coloured.find(part), std::string::npos) << part << "\n" << coloured;
    for (const std::string& row : BoardRows(TestHeader(), slots, {80, 24, false}))
        EXPECT_EQ(row.find('\x1b'), std::string::npos) << row;
}

TEST(StationBoard, StateTexts) {
    const struct {
        SlotState state;
        int percent;
        const char* reason;
        const char* text;
        bool unrecorded = false;  // its record could not be written
    } cases[] = {
        {SlotState::kWaiting, 0, "", "waiting"},
        {SlotState::kWaiting, 0, "in use by another program", "waiting: in use by another program"},
        {SlotState::kComparing, 30, "", "comparing 30 %"},
        {SlotState::kBurning, 45, "", "burning 45 %"},
        {SlotState::kChecking, 5, "", "checking the write 5 %"},
        {SlotState::kVerifying, 80, "", "verifying 80 %"},
        {SlotState::kOk, 100, "", "OK - unplug"},
        {SlotState::kFailed, 0, "no answer", "FAILED: no answer - unplug"},
        {SlotState::kStopped, 0, "stopped by Ctrl+C", "STOPPED: stopped by Ctrl+C - unplug"},
        {SlotState::kNotRun, 0, "the station was stopped", "not run: the station was stopped"},
        {SlotState::kOk, 100, "", "OK, record NOT written - unplug", true},
        {SlotState::kFailed, 0, "no answer", "FAILED, record NOT written: no answer - unplug",
         true}};
    for (const auto& c : cases) {
        StationSlot slot;
        slot.state = c.state;
        slot.percent = c.percent;
        slot.reason = c.reason;
        slot.unrecorded = c.unrecorded;
        EXPECT_EQ(SlotStateText(slot), c.text);
    }
}

// Event lines keep their columns: "-" for what a device does not have, a serial number with
// spaces or quotes in quotes.
TEST(StationBoard, EventLineColumns) {
    const struct {
        StationSlot slot;
        StationEvent event;
        const char* line;
    } cases[] = {
        {BoardSlot("1-2.3", "/dev/hidraw3", SlotState::kWaiting, 0, "", "SN1"),
         StationEvent::kAttached, "attached 1-2.3 0a12:0001 SN1 /dev/hidraw3"},
        {BoardSlot("", "/dev/hidraw3", SlotState::kWaiting), StationEvent::kAttached,
         "attached - 0a12:0001 - /dev/hidraw3"},
        {BoardSlot("1-1", "/dev/hidraw3", SlotState::kOk, 0, "", "SN 1"), StationEvent::kFinished,
         "finished 1-1 0a12:0001 \"SN 1\" /dev/hidraw3: OK"},
        {BoardSlot("1-1", "/dev/hidraw3", SlotState::kFailed, 0, "why", "a\"b\\c"),
         StationEvent::kFinished,
         "finished 1-1 0a12:0001 \"a\\\"b\\\\c\" /dev/hidraw3: FAILED: why"},
        {BoardSlot("1-1", "/dev/hidraw3", SlotState::kStopped, 0, "stopped", "-"),
         StationEvent::kFinished, "finished 1-1 0a12:0001 \"-\" /dev/hidraw3: STOPPED: stopped"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EventLine(c.event, c.slot), c.line);
    BoardHeader header = TestHeader();
    header.hasTexts = false;
    header.imagePath = "/line/my fw.rom";
    header.ports = {"1-1", "1-2"};
    header.recordsPath = "/line/r.jsonl";
    EXPECT_EQ(StartEventLine(header),
              "station image \"/line/my fw.rom\" size 32768 revision - build - sha256 "
              "0123456789abcdef0123 device 0a12:0001 ports 1-1,1-2 records /line/r.jsonl");
}

}  // namespace

// A record that could not be written: the board says where it is kept, or that it went to
// stderr when no place took it.
TEST(StationBoard, UnwrittenRecordsAndWhereTheyAreKept) {
    BoardHeader header = TestHeader();
    header.unwrittenRecords = 2;
    const struct {
        std::string place;
        std::string says;
    } cases[] = {
        {"/var/lib/tarvo/unwritten-records.jsonl",
         "2 records could not be written, kept in /var/lib/tarvo/unwritten-records.jsonl: no "
         "more runs start"},
        {"", "2 records could not be written (on stderr): no more runs start"},
    };
    for (const auto& c : cases) {
        header.unwrittenPlace = c.place;
        std::string board;
        for (const std::string& row : BoardRows(header, {}, {200, 24, false}))
            board += row + "\n";
        EXPECT_NE(board.find(c.says), std::string::npos) << board;
    }
}
