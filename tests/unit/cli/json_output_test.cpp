// --json and --progress json parsed back as a script would.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <set>

#include "cli_fixture.h"
#include "device/command_codes.h"
#include "tarvo_version.h"

namespace {

using Json = nlohmann::json;

TEST_F(CliTest, JsonDocumentHasOneEntryPerDevice) {
    auto a = AddDevice("a", 1, L"S1");
    auto b = AddDevice("b", 2);
    b->SetUnplugAfter(100);
    const auto image = RandomImage();
    const std::string file = WriteImage("fw.rom", image);
    const CliOutcome run = Run({"--json", "burn", file, "--all", "--progress", "none"});
    EXPECT_EQ(run.exitCode, 1);
    const Json doc = Json::parse(run.out);
    EXPECT_EQ(doc["command"], "burn");
    EXPECT_EQ(doc["ok"], false);
    EXPECT_EQ(doc["exitCode"], 1);
    EXPECT_EQ(doc["image"]["size"], 32768);
    ASSERT_EQ(doc["devices"].size(), 2u);
    for (const Json& device : doc["devices"]) {
        const bool isA = device["index"] == 0;
        EXPECT_EQ(device["path"], isA ? "\\\\?\\sim#a" : "\\\\?\\sim#b");
        EXPECT_EQ(device["vendorId"], "0a12");
        EXPECT_EQ(device["productId"], isA ? "0001" : "0002");
        EXPECT_EQ(device["mode"], "output/input");
        EXPECT_EQ(device["serialNumber"], isA ? Json("S1") : Json());
        EXPECT_EQ(device["ok"], isA);
        EXPECT_EQ(device["exitCode"], isA ? 0 : 1);
        EXPECT_TRUE(device["message"].is_string());
        // After the burn the device holds the image's revision; b no longer answers.
        const std::string revision = std::to_string(image[5]) + "." + std::to_string(image[4]);
        EXPECT_EQ(device["revision"], isA ? Json(revision) : Json()) << device;
        EXPECT_TRUE(device["milliseconds"].is_number_integer());
    }
    EXPECT_EQ(a->Memory(), image);
}

bool IsUtcTime(const Json& value) {
    static const std::regex kUtc(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    return value.is_string() && std::regex_match(value.get<std::string>(), kUtc);
}

// What a line keeps of a run: times, version, the outcome with the differing bytes, devices
// in the order of `list` however they finish.
TEST_F(CliTest, JsonRecordsTraceEachRun) {
    auto a = AddDevice("a");
    auto b = AddDevice("b", 1, L"B");
    auto c = AddDevice("c");
    auto image = RandomImage();
    image[0x0100] = 0x0c;
    const std::string file = WriteImage("fw.rom", image);
    b->SetMemory(0, image);
    b->SetMemory(0x0100, {0xff});
    c->SetMemory(0, image);
    a->SetMemory(0, image);

    // Several match without --all: the candidates, in the document.
    const Json several = Json::parse(Run({"--json", "info"}).out);
    EXPECT_EQ(several["exitCode"], 3);
    ASSERT_EQ(several["candidates"].size(), 3u) << several;
    EXPECT_EQ(several["candidates"][2]["path"], "\\\\?\\sim#c");

    a->SetUnplugAfter(100);  // a ends first, failing

    const CliOutcome run = Run({"--json", "verify", file, "--all", "--progress", "none"});
    EXPECT_EQ(run.exitCode, 1) << run.out;
    const Json doc = Json::parse(run.out);
    EXPECT_EQ(doc["version"], kTarvoVersion);
    EXPECT_TRUE(IsUtcTime(doc["startTime"]) && IsUtcTime(doc["endTime"])) << doc;
    EXPECT_LE(doc["startTime"].get<std::string>(), doc["endTime"].get<std::string>());
    EXPECT_EQ(doc["image"]["sha256"].get<std::string>().size(), 64u);
    EXPECT_TRUE(std::regex_match(doc["image"]["lastWriteTime"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
        << doc["image"];
    ASSERT_EQ(doc["devices"].size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const Json& device = doc["devices"][i];
        EXPECT_EQ(device["index"], i);
        EXPECT_TRUE(IsUtcTime(device["startTime"]) && IsUtcTime(device["endTime"])) << device;
        EXPECT_EQ(device["outcome"]["stage"], "verify");
        EXPECT_EQ(device["outcome"]["memoryChanged"], false);
    }
    const Json& differs = doc["devices"][1]["outcome"];
    EXPECT_EQ(differs["address"], 0x100);
    EXPECT_EQ(differs["expected"], 0x0c);
    EXPECT_EQ(differs["actual"], 0xff);
    EXPECT_EQ(doc["devices"][2]["outcome"]["expected"], Json());
    EXPECT_EQ(doc["devices"][0]["exitCode"], 1) << "a stopped answering";
    EXPECT_EQ(doc["devices"][2]["committed"], true);

    // A burn that failed after its first write: memory changed, not committed.
    AddDevice("d", 1, L"D")->SetUnplugAfter(100);
    const std::string failedBurn = Run({"--json", "burn", file, "--serial", "D"}).out;
    const Json burned = Json::parse(failedBurn)["devices"][0];
    EXPECT_EQ(burned["outcome"]["memoryChanged"], true) << burned;
    EXPECT_EQ(burned["committed"], false) << burned;
}

TEST_F(CliTest, JsonLinesGiveEachDeviceAsItEndsThenASummary) {
    AddDevice("a");
    AddDevice("b")->SetUnplugAfter(50);
    const std::string file = WriteImage("fw.rom", RandomImage(4000));
    const CliOutcome run = Run({"--json-lines", "burn", file, "--all", "--progress", "none"});
    EXPECT_EQ(run.exitCode, 1);
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    std::set<std::string> paths;
    for (int i = 0; i < 2; ++i) {
        const Json device = Json::parse(lines[i]);
        EXPECT_EQ(device["record"], "device");
        paths.insert(device["path"].get<std::string>());
    }
    EXPECT_EQ(paths.size(), 2u);
    const Json summary = Json::parse(lines[2]);
    EXPECT_EQ(summary["record"], "summary");
    EXPECT_EQ(summary["command"], "burn");
    EXPECT_EQ(summary["exitCode"], 1);
    EXPECT_EQ(summary["devices"], 2);
    EXPECT_EQ(summary["devicesOk"], 1);
    EXPECT_EQ(summary["image"]["size"], 4000);
    EXPECT_NE(run.err.find("tarvo-cli: 2 devices: 1 OK, 1 FAILED"), std::string::npos) << run.err;
    EXPECT_EQ(Run({"--json", "--json-lines", "list"}).exitCode, 2);
}

// Output that cannot be written (a closed pipe, a full disk) fails every command with 5 and
// says so on stderr; the runs still go to their end.
TEST_F(CliTest, OutputThatCannotBeWrittenIsExitFiveWhateverTheRunsDid) {
    auto device = AddDevice("a");
    const std::string file = WriteImage("fw.rom", RandomImage(4000));
    stdoutClosed = true;
    const std::vector<std::vector<std::string>> commands = {
        {"--json", "burn", file, "--progress", "none"},
        {"--json-lines", "verify", file, "--progress", "none"},
        {"burn", file, "--progress", "none"},
        {"list"},
        {"--json", "image-info", file},
        {"--help"}};
    for (const auto& args : commands) {
        const CliOutcome run = Run(args);
        EXPECT_EQ(run.exitCode, 5) << args[1] << run.err;
        EXPECT_NE(run.err.find("tarvo-cli: error: stdout could not be written"), std::string::npos)
            << run.err;
    }
    EXPECT_EQ(CountRequests(*device, kCommandWriteMemory) > 0, true) << "the burns ran";
    stdoutClosed = false;
    EXPECT_EQ(Run({"--json", "verify", file, "--progress", "none"}).exitCode, 0);
}

// Every device record carries its own random UUID, new at each run, in both JSON forms, so a
// database fed a record twice can keep it once.
TEST_F(CliTest, EachDeviceRecordHasItsOwnRandomRecordId) {
    AddDevice("a");
    AddDevice("b");
    const std::string file = WriteImage("fw.rom", RandomImage(4000));
    static const std::regex kUuid4(
        "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> ids;
    for (int round = 0; round < 2; ++round) {
        const Json doc =
            Json::parse(Run({"--json", "verify", file, "--all", "--progress", "none"}).out);
        ASSERT_EQ(doc["devices"].size(), 2u);
        for (const Json& device : doc["devices"])
            ids.insert(device["recordId"].get<std::string>());
        for (const std::string& line :
             Lines(Run({"--json-lines", "verify", file, "--all", "--progress", "none"}).out)) {
            const Json record = Json::parse(line);
            if (record["record"] == "device")
                ids.insert(record["recordId"].get<std::string>());
            else
                EXPECT_FALSE(record.contains("recordId")) << "the summary is no device record";
        }
    }
    EXPECT_EQ(ids.size(), 8u) << "no two runs share an id";
    for (const std::string& id : ids)
        EXPECT_TRUE(std::regex_match(id, kUuid4)) << id;
}

TEST_F(CliTest, VerboseTellsEachStageWithItsTime) {
    AddDevice("a");
    const std::string file = WriteImage("fw.rom", RandomImage(2000));
    const CliOutcome run = Run({"-v", "burn", file, "--progress", "none"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(std::regex_search(run.err, std::regex("probe \\d+ ms"))) << run.err;
    EXPECT_TRUE(std::regex_search(
        run.err, std::regex("\\[0\\] 0a12:0001: write \\d+ ms, read-back \\d+ ms, commit \\d+ ms, "
                            "verify \\d+ ms")))
        << run.err;
    EXPECT_EQ(Run({"burn", file, "--progress", "none"}).err, "");
}

TEST_F(CliTest, JsonDocumentCarriesErrorsAndLists) {
    AddDevice("a", 1, L"S1");
    const Json refused = Json::parse(Run({"--json", "verify", PathOf("missing.rom")}).out);
    EXPECT_EQ(refused["exitCode"], 5);
    EXPECT_NE(refused["error"].get<std::string>().find("no such file"), std::string::npos);
    EXPECT_TRUE(refused["devices"].empty());

    const Json list = Json::parse(Run({"list", "--json"}).out);
    EXPECT_EQ(list["ok"], true);
    ASSERT_EQ(list["devices"].size(), 1u);
    EXPECT_EQ(list["devices"][0]["serialNumber"], "S1");
    EXPECT_EQ(list["devices"][0]["build"], "65535");

    WriteImage("short.rom", {1, 2, 3});
    const Json info = Json::parse(Run({"--json", "image-info", PathOf("short.rom")}).out);
    EXPECT_EQ(info["image"]["size"], 3);
    EXPECT_TRUE(info["image"]["revision"].is_null());
    const char* const kSha256 = "039058c6f2c0cb492c533b0a4d14ef77cc0f78abccced5287d84a1a2011cfb81";
    EXPECT_EQ(info["image"]["sha256"], kSha256);
    EXPECT_NE(Run({"image-info", PathOf("short.rom")}).out.find(kSha256), std::string::npos);
}

TEST_F(CliTest, JsonProgressLinesFollowEachPhase) {
    AddDevice("a");
    const std::string file = WriteImage("fw.rom", RandomImage(1000));
    const CliOutcome run = Run({"burn", file, "--progress", "json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> phases;
    for (const std::string& line : Lines(run.err)) {
        const Json progress = Json::parse(line);
        EXPECT_EQ(progress["device"], 0);
        EXPECT_EQ(progress["total"], 1000);
        const std::string phase = progress["phase"];
        if (phases.empty() || phases.back() != phase)
            phases.push_back(phase);
    }
    EXPECT_EQ(phases, (std::vector<std::string>{"write", "read-back", "verify"}));
}

TEST_F(CliTest, PlainProgressLinesAtEachQuarter) {
    AddDevice("a");
    const std::string file = WriteImage("fw.rom", RandomImage(6000));
    const CliOutcome run = Run({"verify", file, "--progress", "lines"});
    EXPECT_EQ(run.exitCode, 4);
    // A 0xFF where the image differs: the whole memory is read to tell whether it is blank.
    EXPECT_EQ(Lines(run.err),
              (std::vector<std::string>{"[0] 0a12:0001: verify 0 %", "[0] 0a12:0001: read 0 %",
                                        "[0] 0a12:0001: read 25 %", "[0] 0a12:0001: read 50 %",
                                        "[0] 0a12:0001: read 75 %", "[0] 0a12:0001: read 100 %"}));
    const CliOutcome burn = Run({"burn", file, "--no-verify", "--progress", "lines"});
    EXPECT_EQ(Lines(burn.err),
              (std::vector<std::string>{
                  "[0] 0a12:0001: write 0 %", "[0] 0a12:0001: write 25 %",
                  "[0] 0a12:0001: write 50 %", "[0] 0a12:0001: write 75 %",
                  "[0] 0a12:0001: write 100 %", "[0] 0a12:0001: read-back 0 %",
                  "[0] 0a12:0001: read-back 25 %", "[0] 0a12:0001: read-back 50 %",
                  "[0] 0a12:0001: read-back 75 %", "[0] 0a12:0001: read-back 100 %"}));
}

}  // namespace
