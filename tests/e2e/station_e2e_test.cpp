// The shipping station window end to end: tarvo-station.exe under Wine burns devices that
// the device host serves as hidraw nodes, through Wine's own HID stack, as an operator plugs
// them in one after another. Its tiles, the devices' memory and the records file are read
// from outside. A planted hid.dll beside the program and in its work directory must not load.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_program.h"
#include "device_folders.h"
#include "late_input_report.h"
#include "image/sha256.h"
#include "station_resource.h"
#include "station_window.h"
#include "window_probe.h"

namespace {

using std::chrono::seconds;

std::wstring StationProgramPath() {
    return ProgramUnderTest("TARVO_E2E_STATION_PROGRAM", L"src\\stationui\\tarvo-station.exe");
}

// An image of the given length with revision 3.2 and build 517 in its header.
std::vector<std::uint8_t> StationImage(std::size_t length) {
    std::mt19937 random(26);
    std::vector<std::uint8_t> image(length);
    for (auto& byte : image)
        byte = static_cast<std::uint8_t>(random());
    image[0] = 0x5A;
    image[4] = 2;
    image[5] = 3;
    image[10] = 0x05;
    image[11] = 0x02;
    // A burn leaves 0xFF at the first two bytes of the serial-number area.
    for (std::size_t address : {0x7FC0u, 0x7FC1u}) {
        if (address < length)
            image[address] = 0xFF;
    }
    return image;
}

// Short enough that a mode-1 run under Wine rarely meets Wine's late input report (about once
// in a hundred read exchanges on a busy machine); the whole memory goes through feature
// reports in the other tests.
constexpr std::size_t kShortImage = 768;

std::string Narrow(const std::wstring& text) {
    std::string narrow;
    for (wchar_t c : text)
        narrow += c < 0x80 ? static_cast<char>(c) : '?';
    return narrow;
}

bool Ended(const TileText& tile) {
    const std::wstring end = L" - remove";
    return tile.state.size() > end.size() &&
           tile.state.compare(tile.state.size() - end.size(), end.size(), end) == 0;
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

    // What the test saw, for a failure's message: the tiles, the records and the last
    // requests of each device.
    std::string Seen(const StationWindow& station, const std::vector<std::wstring>& names) const {
        std::string seen = "\ntiles:\n";
        for (const TileText& tile : station.Tiles()) {
            seen += "  " + Narrow(tile.name) + " | " + Narrow(tile.state) + " | " +
                    Narrow(tile.serial) + " | " + Narrow(tile.reason) + "\n";
        }
        seen += "banner: " + Narrow(station.Banner()) + "\nrecords:\n";
        for (const std::string& line : RecordLines())
            seen += "  " + line + "\n";
        for (const std::wstring& name : names)
            seen += "last requests of " + Narrow(name) + ":\n" + devices_.TranscriptTail(name, 8);
        return seen;
    }

    // The tile that shows the serial number, once its run has ended.
    bool WaitForEnd(const StationWindow& station, const std::wstring& serial, TileText* ended,
                    std::chrono::milliseconds timeout = seconds(180)) const {
        return WaitUntil(
            [&] {
                for (const TileText& tile : station.Tiles()) {
                    if (tile.serial == serial && Ended(tile)) {
                        *ended = tile;
                        return true;
                    }
                }
                return false;
            },
            timeout);
    }

    // Plugs the device in and waits for its run to end; returns the tile it ended on. A
    // mode-1 run that Wine's late input report failed is run again by a replug, at most
    // twice, and said; lateRetries_ counts them.
    TileText PlugAndRun(const StationWindow& station, const std::wstring& name,
                        const std::string& config, const std::wstring& serial, bool outputInput,
                        const std::vector<std::uint8_t>& image) {
        TileText ended;
        if (!devices_.Plug(name, config)) {
            ADD_FAILURE() << Narrow(name) << " was not listed";
            return ended;
        }
        for (int retry = 0;; ++retry) {
            if (!WaitForEnd(station, serial, &ended)) {
                ADD_FAILURE() << Narrow(name) << "'s run did not end" << Seen(station, {name});
                return ended;
            }
            if (ended.state == L"OK - remove" || retry == kLateAnswerRetries)
                return ended;
            const bool reportedDifference = ended.reason.find(L"differs") != std::wstring::npos;
            const bool late = WaitUntil(
                [&] {
                    return IsLateInputReport(outputInput, reportedDifference, devices_.Memory(name),
                                             image);
                },
                seconds(10));
            if (!late)
                return ended;
            std::printf(
                "[   NOTE   ] %s: Wine handed on a late input report (%s); the device "
                "holds what was written; plugging it in again (%d of %d)\n",
                Narrow(name).c_str(), Narrow(ended.reason).c_str(), retry + 1, kLateAnswerRetries);
            ++lateRetries_;
            if (!devices_.Unplug(name) ||
                !WaitUntil([&] { return !WaitForEnd(station, serial, &ended, seconds(0)); },
                           seconds(30)) ||
                !devices_.Replug(name)) {
                ADD_FAILURE() << Narrow(name) << " could not be plugged in again"
                              << Seen(station, {name});
                return ended;
            }
        }
    }

    int lateRetries_ = 0;
    static constexpr const wchar_t* kMarker = L"planted-hid-dll-ran.txt";
    std::wstring workDir_;
    std::wstring plantedBeside_;
    DeviceFolders devices_;
};

TEST_F(StationEndToEnd, FourDevicesPluggedOneAfterAnotherAreEachBurnedAndRecordedOnce) {
    const std::vector<std::uint8_t> image = StationImage(kShortImage);
    WriteStation(image);
    StationWindow station(StationProgramPath(), workDir_, workDir_ + L"\\line.tarvo");
    ASSERT_TRUE(station.IsRunning()) << "tarvo-station.exe did not show its window";
    ASSERT_TRUE(station.Click(IDC_START, seconds(20)))
        << "Start stayed disabled: " << ::testing::PrintToString(station.Banner());
    // Output/input reports (mode 1) and feature reports (mode 2), each with direct and paged
    // memory.
    const std::vector<std::wstring> names = {L"s1", L"s2", L"s3", L"s4"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool outputInput = i < 2;
        const std::string reports =
            outputInput ? "output=65\ninput=65\nfeature=0\n" : "output=0\ninput=0\nfeature=65\n";
        const std::string config = "pid=0001\npaged=" + std::to_string(i % 2) + "\n" + reports +
                                   "serial=E2E-" + std::to_string(i + 1) + "\n";
        const std::wstring serial = L"E2E-" + std::to_wstring(i + 1);
        const TileText ended = PlugAndRun(station, names[i], config, serial, outputInput, image);
        ASSERT_EQ(ended.state, L"OK - remove")
            << "device " << i << " did not end OK" << Seen(station, names);
    }
    for (const std::wstring& name : names)
        EXPECT_TRUE(HoldsImage(devices_.Memory(name), image)) << "memory of " << Narrow(name);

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
    // a feature-report one plugged in again and burned from the command line.
    for (const std::wstring& name : names)
        ASSERT_TRUE(devices_.Unplug(name));
    CliProgram cli(L"station image.rom --device 0a12:0001 --log records.jsonl --count 1", workDir_);
    ASSERT_TRUE(cli.IsRunning());
    ::Sleep(1000);
    ASSERT_TRUE(devices_.Replug(names[2]));
    ASSERT_EQ(cli.Wait(seconds(180)), 0) << cli.Output() << Seen(station, names);

    // One record per run: those Wine's late answer failed, then one ok record per device.
    std::multiset<std::string> recorded;
    std::multiset<std::string> programs;
    int lateFailures = 0;
    for (const std::string& line : RecordLines()) {
        programs.insert(Field(line, "program"));
        if (Field(line, "kind") == "session")
            continue;
        if (Field(line, "result") == "ok")
            recorded.insert(Field(line, "program") + " " + Field(line, "serialNumber"));
        else
            EXPECT_NE(line.find("differs"), std::string::npos) << line;
        lateFailures += Field(line, "result") != "ok";
    }
    EXPECT_EQ(lateFailures, lateRetries_);
    EXPECT_EQ(recorded, (std::multiset<std::string>{"tarvo-station E2E-1", "tarvo-station E2E-2",
                                                    "tarvo-station E2E-3", "tarvo-station E2E-4",
                                                    "tarvo-cli E2E-3"}));
    // Each session's start and stop, and one record per run.
    EXPECT_EQ(programs.count("tarvo-station"), 6u + static_cast<unsigned>(lateRetries_));
    EXPECT_EQ(programs.count("tarvo-cli"), 3u);
}

// A unit pulled out mid-burn keeps its tile's FAILED end, its serial and its reason while
// another unit comes and goes at another port; plugged in again it is a new unit and run.
TEST_F(StationEndToEnd, AUnitPulledMidBurnKeepsItsFailedTileUntilTheNextPlugThere) {
    const std::vector<std::uint8_t> image = StationImage(32768);
    WriteStation(image);
    StationWindow station(StationProgramPath(), workDir_, workDir_ + L"\\line.tarvo");
    ASSERT_TRUE(station.IsRunning());
    ASSERT_TRUE(station.Click(IDC_START, seconds(20)))
        << ::testing::PrintToString(station.Banner());
    const std::string feature = "pid=0001\noutput=0\ninput=0\nfeature=65\n";
    ASSERT_TRUE(devices_.Plug(L"pulled", feature + "serial=PULL-1\nlatency_us=2000\n"));
    // Pulled once it is written to (command 0x17 in its last requests).
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::string last = devices_.TranscriptTail(L"pulled", 4);
            return last.rfind("17 ", 0) == 0 || last.find("\n17 ") != std::string::npos;
        },
        seconds(60)))
        << Seen(station, {L"pulled"});
    ASSERT_TRUE(devices_.Unplug(L"pulled"));
    TileText pulled;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const TileText& tile : station.Tiles()) {
                if (tile.serial == L"PULL-1" && tile.state == L"FAILED - unplugged") {
                    pulled = tile;
                    return true;
                }
            }
            return false;
        },
        seconds(60)))
        << Seen(station, {L"pulled"});
    EXPECT_NE(pulled.reason.find(L"unplugged during the run"), std::wstring::npos)
        << Seen(station, {});

    TileText other;
    ASSERT_TRUE(devices_.Plug(L"other", feature + "serial=OTHER-1\n"));
    ASSERT_TRUE(WaitForEnd(station, L"OTHER-1", &other)) << Seen(station, {L"other"});
    EXPECT_EQ(other.state, L"OK - remove");
    ASSERT_TRUE(devices_.Unplug(L"other"));
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const TileText& tile : station.Tiles()) {
                if (tile.serial == L"OTHER-1")
                    return false;
            }
            return true;
        },
        seconds(30)))
        << "the tile of a unit taken off after its OK was not emptied" << Seen(station, {});
    bool kept = false;
    for (const TileText& tile : station.Tiles())
        kept |=
            tile.serial == L"PULL-1" && tile.state == pulled.state && tile.reason == pulled.reason;
    EXPECT_TRUE(kept) << "the pulled unit's end was not kept" << Seen(station, {});

    ASSERT_TRUE(devices_.Replug(L"pulled"));
    ASSERT_TRUE(station.WaitForTiles(L"OK - remove", 1, seconds(180)))
        << Seen(station, {L"pulled"});
    EXPECT_TRUE(HoldsImage(devices_.Memory(L"pulled"), image));
    ASSERT_TRUE(station.Click(IDC_STOP, seconds(10)));
    ASSERT_TRUE(station.Close());

    std::vector<std::string> results;
    for (const std::string& line : RecordLines()) {
        if (Field(line, "kind") != "session")
            results.push_back(Field(line, "serialNumber") + " " + Field(line, "result"));
    }
    EXPECT_EQ(results, (std::vector<std::string>{"PULL-1 unplugged", "OTHER-1 ok", "PULL-1 ok"}));
}

// A device tarvo-cli.exe is burning is another program's: its tile waits, and once the other
// program is done the station compares first and finds the image there, writing nothing.
TEST_F(StationEndToEnd, ADeviceAnotherProgramIsBurningWaitsAndIsNotBurnedTwice) {
    const std::vector<std::uint8_t> image = StationImage(32768);
    WriteStation(image);
    ASSERT_TRUE(devices_.Plug(L"held",
                              "pid=0001\noutput=0\ninput=0\nfeature=65\nserial=HELD-1\n"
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
