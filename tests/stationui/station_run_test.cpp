// Runs of the station through its window over simulated devices: tiles reach their end
// states, each device gets a record naming this program, Stop stops a burn mid-way and the
// window stays, closing while devices run waits for their records.

#include <windows.h>

#include <gmock/gmock.h>

#include "station_resource.h"
#include "station_window_fixture.h"
#include "text/utf8.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

class StationRunTest : public StationWindowTest {
  protected:
    // Sockets A1 and A2; devices in them and one on a port the station file does not name.
    void SetUpStation(const std::string& deviceConfig) {
        sha_ = folder_.WriteImage("sample.rom");
        folder_.Write("station.tarvo", "image = sample.rom\nsha256 = " + sha_ +
                                           "\ndevice = 0a12:0001\nrecords = records.jsonl\n"
                                           "socket = A1 1-1.1\nsocket = A2 1-1.2\n");
        folder_.AddDevice("d1", "port=1-1.1\nserial=SN1\n" + deviceConfig);
        folder_.AddDevice("d2", "port=1-1.2\nserial=SN2\n" + deviceConfig);
        folder_.AddDevice("d3", "port=1-3\nserial=SN3\n" + deviceConfig);
        Open(folder_.Wide("station.tarvo"));
    }

    // The records of devices (not of the session), by result.
    std::vector<std::string> DeviceResults() const {
        std::vector<std::string> results;
        for (const nlohmann::json& record : folder_.Records()) {
            if (record.value("kind", "") != "session")
                results.push_back(record.value("result", "?"));
        }
        std::sort(results.begin(), results.end());
        return results;
    }

    // Every device's run under way (a tile says Burning once its run has begun writing).
    bool AllBurning() const {
        for (const std::wstring& tile : Tiles()) {
            if (TileFields(tile)[1].rfind(L"Burning", 0) != 0)
                return false;
        }
        return Tiles().size() == 3;
    }

    const nlohmann::json* SessionRecord(const std::string& event) {
        records_ = folder_.Records();
        for (const nlohmann::json& record : records_) {
            if (record.value("kind", "") == "session" && record.value("event", "") == event)
                return &record;
        }
        return nullptr;
    }

    std::string sha_;
    std::vector<nlohmann::json> records_;
};

TEST_F(StationRunTest, BurnsEveryDeviceToOkAndRecordsEachForThisProgram) {
    SetUpStation("");
    ASSERT_EQ(Banner(), L"");
    Click(IDC_START);
    ASSERT_TRUE(Running()) << WideToUtf8(Banner());
    ASSERT_TRUE(PumpUntil([&] { return TilesShowing(L"OK - remove") == 3; }))
        << WideToUtf8(Tiles().empty() ? L"" : Tiles()[0]);
    EXPECT_THAT(Tiles(), ElementsAre(L"A1\tOK - remove\tSN1\t", L"A2\tOK - remove\tSN2\t",
                                     L"1-3\tOK - remove\tSN3\t"));
    EXPECT_THAT(WideToUtf8(WindowTextOf(Item(IDC_TALLY))), HasSubstr("OK 3"));
    EXPECT_THAT(WideToUtf8(WindowTextOf(Item(IDC_TALLY))), HasSubstr("yield 100 %"));

    // Each device's record is written before its tile says OK.
    EXPECT_THAT(DeviceResults(), ElementsAre("ok", "ok", "ok"));
    for (const nlohmann::json& record : folder_.Records())
        EXPECT_EQ(record.value("program", ""), "tarvo-station") << record.dump();
    const nlohmann::json* start = SessionRecord("start");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ((*start)["settings"].value("device", ""), "0a12:0001");
    EXPECT_EQ((*start)["settings"].value("simulated", false), true);
    EXPECT_EQ((*start)["tags"].size(), 0u);

    // Taken out: the tile is empty again, and stays on the board.
    folder_.Unplug("d3");
    ASSERT_TRUE(PumpUntil([&] { return Tiles().size() == 3 && Tiles()[2] == L"1-3\tEmpty\t\t"; }));

    Click(IDC_STOP);
    ASSERT_TRUE(PumpUntil([&] { return !Running(); }));
    const nlohmann::json* stop = SessionRecord("stop");
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->value("message", ""), "stopped by the operator (Stop)");
    EXPECT_EQ(stop->value("exitCode", -1), 130);
    EXPECT_TRUE(::IsWindow(hwnd_)) << "the window stays after Stop";
    EXPECT_EQ(Tiles()[0], L"A1\tOK - remove\tSN1\t") << "the last board stays";
}

TEST_F(StationRunTest, TheRecordsLineSaysWhereTheRecordsGoAndHowFar) {
    sha_ = folder_.WriteImage("sample.rom");
    // Nothing listens on port 1 of loopback: the collector refuses.
    folder_.Write("station.tarvo", "image = sample.rom\nsha256 = " + sha_ +
                                       "\ndevice = 0a12:0001\nrecords = records.jsonl\n"
                                       "collector = 127.0.0.1:1\ncollector-plain = yes\n");
    folder_.AddDevice("d1", "port=1-1.1\nserial=SN1\n");
    Open(folder_.Wide("station.tarvo"));
    Click(IDC_START);
    ASSERT_TRUE(Running()) << WideToUtf8(Banner());
    const auto records = [&] { return WideToUtf8(WindowTextOf(Item(IDC_RECORDS_TEXT))); };
    ASSERT_TRUE(PumpUntil([&] {
        return records().find("collector unreachable since") != std::string::npos;
    })) << records();
    EXPECT_THAT(records(), HasSubstr("records.jsonl   - records: "));
    EXPECT_THAT(records(), HasSubstr("   (to 127.0.0.1:1, plain RELP)"));
    Click(IDC_STOP);
    ASSERT_TRUE(PumpUntil([&] { return !Running(); }));
}

TEST_F(StationRunTest, StopMidBurnRecordsEveryRunningDeviceAsStopped) {
    // Slow transfers: a burn takes long enough to be stopped in its middle.
    SetUpStation("latency_us=3000\n");
    Click(IDC_START);
    ASSERT_TRUE(PumpUntil([&] {
        for (const std::wstring& tile : Tiles()) {
            if (TileFields(tile)[1].rfind(L"Burning", 0) != 0)
                return false;
        }
        return Tiles().size() == 3;
    }));
    Click(IDC_STOP);
    EXPECT_FALSE(::IsWindowEnabled(Item(IDC_STOP)));
    ASSERT_TRUE(PumpUntil([&] { return !Running(); }));
    EXPECT_EQ(TilesShowing(L"Stopped - remove"), 3) << WideToUtf8(Tiles()[0]);
    EXPECT_THAT(DeviceResults(), ElementsAre("stopped", "stopped", "stopped"));
    // The tally says what the session did; no unit's run ended by itself, so no yield yet.
    EXPECT_EQ(WindowTextOf(Item(IDC_TALLY)),
              L"OK 0    Failed 0    Stopped 3    Running 0    First-pass yield --");
    EXPECT_TRUE(::IsWindowEnabled(Item(IDC_START))) << "a stopped station starts again";
    EXPECT_THAT(WideToUtf8(Banner()), HasSubstr("station stopped: OK 0, failed 0"));

    // Stopped, the board follows the sockets: a device taken off leaves its tile Empty, one
    // plugged in says it is not started, the others keep how their runs ended.
    folder_.Unplug("d1");
    folder_.AddDevice("d4", "port=1-1.1\nserial=SN4\n");
    folder_.Unplug("d3");
    ASSERT_TRUE(PumpUntil([&] {
        return TilesShowing(L"Not started - press Start") == 1 && TilesShowing(L"Empty") == 1;
    })) << WideToUtf8(Tiles()[0])
        << " / " << WideToUtf8(Tiles()[2]);
    EXPECT_EQ(TileFields(Tiles()[0])[1], L"Not started - press Start");
    EXPECT_EQ(TileFields(Tiles()[1])[1], L"Stopped - remove");
    EXPECT_EQ(TileFields(Tiles()[2])[1], L"Empty");
}

TEST_F(StationRunTest, ClosingWhileDevicesRunStopsThemAndWaitsForTheirRecords) {
    SetUpStation("latency_us=3000\n");
    Click(IDC_START);
    ASSERT_TRUE(PumpUntil([&] { return AllBurning(); }));
    ::SendMessageW(hwnd_, WM_CLOSE, 0, 0);
    // The records are written before the window goes: by then they are in the file.
    ASSERT_TRUE(PumpUntil([&] { return !::IsWindow(hwnd_); }));
    EXPECT_EQ(DeviceResults().size(), 3u);
    const nlohmann::json* stop = SessionRecord("stop");
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->value("message", ""),
              "stopped by the operator (the station window was closed)");
}

// Windows logging off or shutting down stops the runs as closing does, and the stop record
// says which end it was.
TEST_F(StationRunTest, LogoffOrShutdownIsRecordedAsSuch) {
    SetUpStation("latency_us=3000\n");
    Click(IDC_START);
    ASSERT_TRUE(PumpUntil([&] { return AllBurning(); }));
    ::SendMessageW(hwnd_, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    const nlohmann::json* stop = SessionRecord("stop");
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->value("reason", ""), "session-end");
    EXPECT_EQ(stop->value("message", ""), "Windows is logging off or shutting down");
    EXPECT_THAT(DeviceResults(), ElementsAre("stopped", "stopped", "stopped"));
}

}  // namespace
