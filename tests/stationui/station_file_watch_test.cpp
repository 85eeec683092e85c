// A station file changed on disk while the window has it open: while stopped it is read
// again (its mistakes in the banner); while a run goes on the banner says so, the run keeps
// what it started with, and the next Start reads the new file.

#include <windows.h>

#include <gmock/gmock.h>

#include "station_resource.h"
#include "station_window_fixture.h"
#include "text/utf8.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

const char kStation[] =
    "image = sample.rom\ndevice = 0a12:0001\nrecords = records.jsonl\n"
    "socket = A1 1-1\n";

class StationFileWatchTest : public StationWindowTest {
  protected:
    // Only writes the files; a test opens the window itself, after adding the devices it needs.
    void SetUp() override {
        folder_.WriteImage("sample.rom");
        folder_.Write("station.tarvo", kStation);
    }

    bool BannerSays(const std::string& words) const {
        return WideToUtf8(Banner()).find(words) != std::string::npos;
    }
};

TEST_F(StationFileWatchTest, WhileStoppedTheFileIsReadAgainWithItsMistakes) {
    Open(folder_.Wide("station.tarvo"));
    ASSERT_TRUE(::IsWindowEnabled(Item(IDC_START)));
    folder_.Write("station.tarvo", std::string(kStation) + "colour = red\n");
    // The change is noticed while messages are pumped, not at the moment of writing, so the test
    // waits for the words.
    ASSERT_TRUE(PumpUntil([&] { return BannerSays("line 5: unknown key 'colour'"); }));
    EXPECT_FALSE(::IsWindowEnabled(Item(IDC_START)));

    // Built from the first text again: the bad line is gone and B2 is new, so the banner must
    // clear and the board gain a tile.
    folder_.Write("station.tarvo", std::string(kStation) + "socket = B2 1-2\n");
    ASSERT_TRUE(PumpUntil([&] { return Banner().empty(); }));
    EXPECT_TRUE(::IsWindowEnabled(Item(IDC_START)));
    EXPECT_THAT(Tiles(), ElementsAre(L"A1\tEmpty\t\t", L"B2\tEmpty\t\t"));
}

TEST_F(StationFileWatchTest, WhileRunningTheRunGoesOnAndTheNextStartReadsIt) {
    // Slow transfers keep the device's burn going while the file is changed.
    folder_.AddDevice("d1", "port=1-1\nlatency_us=3000\n");
    Open(folder_.Wide("station.tarvo"));
    Click(IDC_START);
    ASSERT_TRUE(Running());
    folder_.Write("station.tarvo", std::string(kStation) + "tag lot = L7\n");
    ASSERT_TRUE(PumpUntil([&] { return BannerSays("changed on disk: this run goes on"); }));
    EXPECT_TRUE(Running());
    Click(IDC_STOP);
    ASSERT_TRUE(PumpUntil([&] { return !Running(); }));
    EXPECT_TRUE(BannerSays("changed on disk: Start reads it again"));
    EXPECT_EQ(TilesShowing(L"Stopped - remove"), 1) << "the last run's board stays up";

    // The second run needs no device: its session start record already carries the tags.
    folder_.Unplug("d1");
    Click(IDC_START);
    ASSERT_TRUE(Running());
    EXPECT_FALSE(BannerSays("changed on disk"));
    Click(IDC_STOP);
    ASSERT_TRUE(PumpUntil([&] { return !Running(); }));
    std::vector<std::string> lots;
    // The first run's file has no lot, which counts as "none"; the second run's has L7.
    for (const nlohmann::json& record : folder_.Records()) {
        if (record.value("kind", "") == "session" && record.value("event", "") == "start")
            lots.push_back(record["tags"].value("lot", "none"));
    }
    EXPECT_THAT(lots, ElementsAre("none", "L7")) << "each run with the file it started with";
}

}  // namespace
