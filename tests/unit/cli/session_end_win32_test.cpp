// Closing the console window of a running station, as Windows delivers it: the system calls
// the program's console control handler on a thread of its own and ends the process as soon
// as the handler returns. The handler must stop the runs as Ctrl+C does and hold the process
// open until every run has stopped after its chunk and been recorded.

#include <gtest/gtest.h>
#include <windows.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "cli/interrupt.h"
#include "cli/session_end_win32.h"
#include "cli_fixture.h"
#include "device/command_codes.h"

namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

class SessionEndTest : public CliTest {};

TEST_F(SessionEndTest, ClosingTheConsoleStopsTheStationAndWaitsForItsRecords) {
    programInterrupt = &InterruptFlag();
    const std::string image = WriteImage("fw.rom", RandomImage());
    const std::string log = PathOf("records.jsonl");
    AddDevice("a", 1, L"a");
    AddDevice("b", 1, L"b");

    // The console is closed once both devices are writing: each worker holds its 10th write
    // until the other has come that far, and then until the handler has set the flag.
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::thread::id, int> writesByWorker;
    int workersAtTen = 0;
    int writesAfterClose = 0;
    std::atomic<bool> handlerReturned{false};
    SessionEndOutcome outcome = SessionEndOutcome::kNotOurs;
    std::thread systemThread;
    backend.onSend = [&](const std::uint8_t* report) {
        if (report[1] != kCommandWriteMemory)
            return;
        std::unique_lock<std::mutex> lock(mutex);
        if (InterruptFlag()) {
            ++writesAfterClose;
            return;
        }
        if (++writesByWorker[std::this_thread::get_id()] != 10)
            return;
        if (++workersAtTen == 2) {
            systemThread = std::thread([&] {
                outcome = HandleSessionEnd(CTRL_CLOSE_EVENT);
                handlerReturned = true;
            });
        }
        changed.notify_all();
        // The flag is set on the system's thread, which tells nobody: look every few ms.
        const auto giveUp = std::chrono::steady_clock::now() + 10s;
        while (!(workersAtTen == 2 && InterruptFlag()) && std::chrono::steady_clock::now() < giveUp)
            changed.wait_for(lock, 5ms);
    };

    const CliOutcome run =
        Run({"station", image, "--device", "0a12:0001", "--log", log, "--count", "2"});
    EXPECT_FALSE(handlerReturned) << "returning ends the process before the records are written";
    ProgramFinished(run.exitCode);
    ASSERT_TRUE(systemThread.joinable()) << run.out << run.err;
    systemThread.join();
    EXPECT_EQ(outcome, SessionEndOutcome::kFinished);
    EXPECT_EQ(FinishedExitCode(), 130);

    EXPECT_EQ(run.exitCode, 130) << run.out << run.err;
    EXPECT_EQ(writesAfterClose, 0) << "each run stops after its current chunk";
    std::ifstream in(dir.Path() / "records.jsonl", std::ios::binary);
    int records = 0;
    for (std::string line; std::getline(in, line);) {
        const Json record = Json::parse(line);
        if (record.value("kind", "") == "session")
            continue;  // the station's start and stop
        EXPECT_EQ(record["result"], "stopped") << line;
        ++records;
    }
    EXPECT_EQ(records, 2);
    EXPECT_NE(run.out.find("station stopped: OK 0, failed 0, running 0, stopped 2"),
              std::string::npos)
        << run.out;
}

}  // namespace
