// A shift at an eight-socket station, as the line plays it: two devices at once, one that
// never answers, one pulled out mid-burn, one put back after its success. Every plug is a
// unit of its own: one run, one record, and the tiles say what became of each.

#include <windows.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <map>

#include "station_resource.h"
#include "station_window_fixture.h"
#include "text/utf8.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::UnorderedElementsAre;

class StationSequenceTest : public StationWindowTest {
  protected:
    void SetUp() override {
        const std::string sha = folder_.WriteImage("sample.rom");
        std::string sockets;
        for (int n = 1; n <= 8; ++n)
            sockets += "socket = A" + std::to_string(n) + " 1-1." + std::to_string(n) + "\n";
        folder_.Write("station.tarvo", "image = sample.rom\nsha256 = " + sha +
                                           "\ndevice = 0a12:0001\nrecords = records.jsonl\n" +
                                           sockets);
        std::filesystem::create_directories(folder_.Devices());
        Open(folder_.Wide("station.tarvo"));
    }

    // Prepared aside and moved in, as a device appears whole when it is plugged in.
    void Plug(const std::string& name, int socket, const std::string& extra = "") {
        const std::filesystem::path aside = folder_.Root() / (name + ".unplugged");
        std::filesystem::create_directories(aside);
        folder_.Write(name + ".unplugged/device.cfg",
                      "port=1-1." + std::to_string(socket) + "\nserial=SN" + name + "\n" + extra);
        Replug(name);
    }
    void Replug(const std::string& name) {
        std::filesystem::rename(folder_.Root() / (name + ".unplugged"), folder_.Devices() / name);
    }

    std::vector<std::wstring> Tile(int socket) const {
        return TileFields(Tiles().at(static_cast<std::size_t>(socket - 1)));
    }
    std::wstring State(int socket) const { return Tile(socket)[1]; }

    // Device records by serial number: each run's result, in the order written.
    std::map<std::string, std::vector<std::string>> Results() const {
        std::map<std::string, std::vector<std::string>> results;
        for (const nlohmann::json& record : folder_.Records()) {
            if (record.value("kind", "") != "session")
                results[record.value("serialNumber", "?")].push_back(record.value("result", "?"));
        }
        return results;
    }
};

TEST_F(StationSequenceTest, EveryPlugIsOneRunAndOneRecordAndItsTileSaysHowItEnded) {
    Click(IDC_START);
    ASSERT_TRUE(Running()) << WideToUtf8(Banner());
    ASSERT_EQ(Tiles().size(), 8u);
    EXPECT_EQ(TilesShowing(L"Empty"), 8);

    // Two at once.
    Plug("a", 1);
    Plug("b", 2);
    ASSERT_TRUE(PumpUntil([&] { return State(1) == L"OK - remove" && State(2) == L"OK - remove"; }))
        << WideToUtf8(Tiles()[0]) << " / " << WideToUtf8(Tiles()[1]);

    // One that never answers: it fails after its time, with nothing written, and holds up
    // no other socket meanwhile.
    Plug("silent", 3, "answer=never\n");
    Plug("slow", 4, "latency_us=3000\n");
    ASSERT_TRUE(PumpUntil([&] { return State(4).rfind(L"Burning", 0) == 0; }));
    ASSERT_TRUE(PumpUntil([&] { return State(3) == L"FAILED - remove"; }));
    EXPECT_THAT(WideToUtf8(Tile(3)[3]), HasSubstr("does not answer"));

    // The slow one pulled out mid-burn: its socket keeps the failure, with why, until the
    // next unit is plugged in there.
    folder_.Unplug("slow");
    ASSERT_TRUE(PumpUntil([&] { return Results().count("SNslow") == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return State(4) == L"FAILED - unplugged"; }));
    EXPECT_THAT(WideToUtf8(Tile(4)[3]), HasSubstr("unplugged during the run"));
    EXPECT_EQ(WideToUtf8(Tile(4)[2]), "SNslow");
    Plug("next", 4);
    ASSERT_TRUE(PumpUntil([&] { return State(4) == L"OK - remove"; }));
    EXPECT_EQ(WideToUtf8(Tile(4)[2]), "SNnext");

    // The first one taken off after its success and put back: a new plug, a new run.
    folder_.Unplug("a");
    ASSERT_TRUE(PumpUntil([&] { return State(1) == L"Empty"; }));
    Replug("a");
    ASSERT_TRUE(PumpUntil([&] { return Results()["SNa"].size() == 2; }));
    ASSERT_TRUE(PumpUntil([&] { return State(1) == L"OK - remove"; }));

    Click(IDC_STOP);
    ASSERT_TRUE(PumpUntil([&] { return !Running(); }));
    const auto results = Results();
    EXPECT_THAT(results.at("SNa"), ElementsAre("ok", "ok"));
    EXPECT_THAT(results.at("SNb"), ElementsAre("ok"));
    EXPECT_THAT(results.at("SNsilent"), ElementsAre("failed"));
    EXPECT_THAT(results.at("SNslow"), ElementsAre("unplugged"));
    EXPECT_THAT(results.at("SNnext"), ElementsAre("ok"));
    EXPECT_EQ(results.size(), 5u);
    // The silent device was asked (the probe), never written to (0x17).
    const std::string transcript = "\n" + folder_.Transcript("silent");
    EXPECT_THAT(transcript, HasSubstr("\n1D "));
    EXPECT_THAT(transcript, testing::Not(HasSubstr("\n17 ")));
    const std::wstring tally = WindowTextOf(Item(IDC_TALLY));
    EXPECT_THAT(WideToUtf8(tally), HasSubstr("OK 4"));
    EXPECT_THAT(WideToUtf8(tally), HasSubstr("Failed 2"));
}

}  // namespace
