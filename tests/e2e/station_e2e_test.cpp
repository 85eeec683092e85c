// The shipping station window end to end: tarvo-station.exe under Wine burns devices that
// the device host serves as hidraw nodes, through Wine's own HID stack, as an operator plugs
// them in one after another. Its tiles, the devices' memory and the records file are read
// from outside. A planted hid.dll beside the program and in its work directory must not load.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_program.h"
#include "device_folders.h"
#include "image/sha256.h"
#include "station_resource.h"
#include "station_window.h"
#include "window_probe.h"

namespace {

using std::chrono::seconds;

std::wstring StationProgramPath() {
    return ProgramUnderTest("TARVO_E2E_STATION_PROGRAM", L"src\\stationui\\tarvo-station.exe");
}

std::vector<std::uint8_t> StationImage() {
    std::mt19937 random(26);
    std::vector<std::uint8_t> image(32768);
    for (auto& byte : image)
        byte = static_cast<std::uint8_t>(random());
    image[0] = 0x5A;
    image[4] = 2;
    image[5] = 3;
    image[10] = 0x05;
    image[11] = 0x02;
    image[0x7FC0] = image[0x7FC1] = 0xFF;
    return image;
}

bool HoldsImage(const std::vector<std::uint8_t>& memory, const std::vector<std::uint8_t>& image) {
    return memory.size() == image.size() && memory == image;
}

// The value of a JSON string field in a record line ("key":"value"), or empty.
std::string Field(const std::string& line, const std::string& key) {
    const std::string marker = "\"" + key + "\":\"";
    const std::size_t at = line.find(marker);
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + marker.size();
    return line.substr(start, line.find('"', start) - start);
}

class StationEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(DeviceFolders::Root().empty()) << "run under tarvo-devicehost";
        wchar_t temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        workDir_ =
            std::wstring(temp) + L"tarvo-station-e2e-" + std::to_wstring(::GetCurrentProcessId());
        ::CreateDirectoryW(workDir_.c_str(), nullptr);
        const char* planted = std::getenv("TARVO_E2E_PLANTED_DLL");
        if (planted != nullptr) {
            const std::wstring dll(planted, planted + std::strlen(planted));
            ASSERT_TRUE(::CopyFileW(dll.c_str(), (workDir_ + L"\\hid.dll").c_str(), FALSE));
            plantedBeside_ = dll.substr(0, dll.find_last_of(L'\\')) + L"\\" + kMarker;
        }
    }

    void TearDown() override {
        EXPECT_EQ(::GetFileAttributesW((workDir_ + L"\\" + kMarker).c_str()),
                  INVALID_FILE_ATTRIBUTES)
            << "tarvo-station.exe loaded the hid.dll in its work directory";
        if (!plantedBeside_.empty()) {
            EXPECT_EQ(::GetFileAttributesW(plantedBeside_.c_str()), INVALID_FILE_ATTRIBUTES)
                << "tarvo-station.exe loaded the hid.dll beside it";
        }
        for (const wchar_t* file :
             {L"image.rom", L"line.tarvo", L"records.jsonl", L"hid.dll", kMarker})
            ::DeleteFileW((workDir_ + L"\\" + file).c_str());
        ::RemoveDirectoryW(workDir_.c_str());
    }

    void Write(const std::wstring& name, const std::string& bytes) const {
        std::ofstream((workDir_ + L"\\" + name).c_str(), std::ios::binary) << bytes;
    }

    // The image and a station file that pins it, with records.jsonl beside them.
    void WriteStation(const std::vector<std::uint8_t>& image) const {
        Write(L"image.rom", std::string(image.begin(), image.end()));
        Write(L"line.tarvo",
              "image = image.rom\nsha256 = " + Sha256Hex(image.data(), image.size()) +
                  "\ndevice = 0a12:0001\nmode = burn-verify\nrecords = "
                  "records.jsonl\n");
    }

    std::vector<std::string> RecordLines() const {
        std::ifstream in((workDir_ + L"\\records.jsonl").c_str(), std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    static constexpr const wchar_t* kMarker = L"planted-hid-dll-ran.txt";
    std::wstring workDir_;
    std::wstring plantedBeside_;
    DeviceFolders devices_;
};

TEST_F(StationEndToEnd, FourDevicesPluggedOneAfterAnotherAreEachBurnedAndRecordedOnce) {
    const std::vector<std::uint8_t> image = StationImage();
    WriteStation(image);
    StationWindow station(StationProgramPath(), workDir_, workDir_ + L"\\line.tarvo");
    ASSERT_TRUE(station.IsRunning()) << "tarvo-station.exe did not show its window";
    ASSERT_TRUE(station.Click(IDC_START, seconds(20)))
        << "Start stayed disabled: " << ::testing::PrintToString(station.Banner());
    const std::vector<std::wstring> names = {L"s1", L"s2", L"s3", L"s4"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string config = "pid=0001\npaged=" + std::to_string(i % 2) +
                                   "\noutput=65\ninput=65\nfeature=0\nserial=E2E-" +
                                   std::to_string(i + 1) + "\n";
        ASSERT_TRUE(devices_.Plug(names[i], config)) << "device " << i << " was not listed";
        ASSERT_TRUE(station.WaitForTiles(L"OK - remove", static_cast<int>(i) + 1, seconds(180)))
            << "device " << i << " did not end OK";
    }
    for (const std::wstring& name : names)
        EXPECT_TRUE(HoldsImage(devices_.Memory(name), image)) << "memory of a device";

    const std::vector<TileText> tiles = station.Tiles();
    std::set<std::wstring> serials;
    for (const TileText& tile : tiles) {
        EXPECT_EQ(tile.state, L"OK - remove") << "tile " << ::testing::PrintToString(tile.name);
        serials.insert(tile.serial);
    }
    EXPECT_EQ(serials, (std::set<std::wstring>{L"E2E-1", L"E2E-2", L"E2E-3", L"E2E-4"}));

    ASSERT_TRUE(station.Click(IDC_STOP, seconds(10)));
    ASSERT_TRUE(station.Close()) << "the window did not close";

    // The same records file takes tarvo-cli station's records too: the devices taken off, and
    // the first plugged in again and burned from the command line.
    for (const std::wstring& name : names)
        ASSERT_TRUE(devices_.Unplug(name));
    CliProgram cli(L"station image.rom --device 0a12:0001 --log records.jsonl --count 1", workDir_);
    ASSERT_TRUE(cli.IsRunning());
    ::Sleep(1000);
    ASSERT_TRUE(devices_.Replug(names[0]));
    ASSERT_EQ(cli.Wait(seconds(180)), 0) << cli.Output();

    std::multiset<std::string> recorded;
    std::multiset<std::string> programs;
    for (const std::string& line : RecordLines()) {
        programs.insert(Field(line, "program"));
        if (Field(line, "kind") != "session") {
            EXPECT_EQ(Field(line, "result"), "ok") << line;
            recorded.insert(Field(line, "program") + " " + Field(line, "serialNumber"));
        }
    }
    EXPECT_EQ(recorded, (std::multiset<std::string>{"tarvo-station E2E-1", "tarvo-station E2E-2",
                                                    "tarvo-station E2E-3", "tarvo-station E2E-4",
                                                    "tarvo-cli E2E-1"}));
    // Each session's start and stop, and one record per run.
    EXPECT_EQ(programs.count("tarvo-station"), 6u);
    EXPECT_EQ(programs.count("tarvo-cli"), 3u);
}

// A device tarvo-cli.exe is burning is another program's: its tile waits, and once the other
// program is done the station compares first and finds the image there, writing nothing.
TEST_F(StationEndToEnd, ADeviceAnotherProgramIsBurningWaitsAndIsNotBurnedTwice) {
    const std::vector<std::uint8_t> image = StationImage();
    WriteStation(image);
    ASSERT_TRUE(devices_.Plug(L"held",
                              "pid=0001\noutput=65\ninput=65\nfeature=0\nserial=HELD-1\n"
                              "latency_us=400\n"));
    CliProgram cli(L"burn image.rom --progress none", workDir_);
    ASSERT_TRUE(cli.IsRunning());
    // Its burn has begun: address 0 holds 0xFF until it commits the first byte.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::vector<std::uint8_t> memory = devices_.Memory(L"held");
            return !memory.empty() && memory[0] == 0xFF;
        },
        seconds(60)))
        << "tarvo-cli's burn did not begin";
    StationWindow station(StationProgramPath(), workDir_, workDir_ + L"\\line.tarvo");
    ASSERT_TRUE(station.IsRunning());
    ASSERT_TRUE(station.Click(IDC_START, seconds(20)))
        << ::testing::PrintToString(station.Banner());
    EXPECT_TRUE(station.WaitForTiles(L"Waiting: in use", 1, seconds(60)));
    EXPECT_TRUE(cli.IsRunning()) << "the command line's burn ended before the station saw it";
    ASSERT_EQ(cli.Wait(seconds(180)), 0) << cli.Output();
    ASSERT_TRUE(station.WaitForTiles(L"OK - remove", 1, seconds(120)));
    EXPECT_TRUE(HoldsImage(devices_.Memory(L"held"), image));
    ASSERT_TRUE(station.Click(IDC_STOP, seconds(10)));
    ASSERT_TRUE(station.Close());

    std::vector<std::string> runs;
    for (const std::string& line : RecordLines()) {
        if (Field(line, "kind") != "session")
            runs.push_back(line);
    }
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(Field(runs[0], "result"), "ok") << runs[0];
    EXPECT_NE(runs[0].find("\"memoryChanged\":false"), std::string::npos) << runs[0];
}

}  // namespace
