// Every way the engine reports a run as failed gives the record a cause from the one list,
// and a record of the same run without that field (as older versions wrote it) gets the same
// cause from its stage and message.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

#include "cli_fixture.h"
#include "device/command_codes.h"
#include "station/failure_cause.h"

namespace {

using Json = nlohmann::json;

bool Listed(const std::string& cause) {
    const auto& causes = FailureCauses();
    return std::any_of(causes.begin(), causes.end(),
                       [&](const FailureCause& listed) { return cause == listed.word; });
}

TEST_F(CliTest, EveryFailureTheEngineReportsHasACause) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool paged;
        std::function<void(SimDevice&)> fault;
        const char* stage;
        const char* cause;
    };
    const auto write = [](int skip) {
        return
            [skip](SimDevice& d) { d.FailCommand(kCommandWriteMemory, SimFault::kSend, 3, skip); };
    };
    const Case cases[] = {
        {"prepare refused",
         {"burn"},
         true,
         [](SimDevice& d) { d.FailCommand(kCommandPrepareMemory, SimFault::kSend, 3); },
         "prepare",
         "no-answer"},
        {"writes refused", {"burn"}, false, write(11), "write", "write-failed"},
        {"a cell that keeps its value",
         {"burn"},
         false,
         [](SimDevice& d) { d.SetStuckByte(0x2000, 0x00); },
         "read-back",
         "read-back-differs"},
        {"no answer in the read-back",
         {"burn"},
         false,
         [](SimDevice& d) { d.FailCommand(kCommandReadMemory, SimFault::kReceive, 3, 5); },
         "read-back",
         "no-answer"},
        {"the first byte does not commit", {"burn"}, false, write(548), "commit", "commit-failed"},
        {"serial-number area not cleared",
         {"burn"},
         false,
         write(549),
         "serial-number-area",
         "serial-area"},
        {"no answer in the verify after the burn",
         {"burn"},
         false,
         [](SimDevice& d) { d.FailCommand(kCommandReadMemory, SimFault::kReceive, 3, 600); },
         "verify",
         "no-answer"},
        {"unplugged while verifying",
         {"verify"},
         false,
         [](SimDevice& d) { d.SetUnplugAfter(40); },
         "verify",
         "no-answer"},
        {"memory differs",
         {"verify"},
         false,
         [](SimDevice& d) { d.SetMemory(0x0100, {0x00}); },
         "verify",
         "verify-differs"},
        {"memory differs, whole memory read",
         {"verify", "--full"},
         false,
         [](SimDevice& d) { d.SetMemory(0x0100, {0x00}); },
         "verify",
         "verify-differs"},
        {"no answer while comparing first",
         {"burn", "--skip-if-same"},
         false,
         [](SimDevice& d) { d.FailCommand(kCommandReadMemory, SimFault::kReceive, 3, 2); },
         "compare",
         "no-answer"},
    };
    auto image = RandomImage();
    image[0x0100] = 0x5a;
    const std::string file = WriteImage("fw.rom", image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimDeviceConfig config;
        config.path = L"\\\\?\\sim#d";
        config.paged = c.paged;
        sim.RemoveDevice(config.path);
        auto device = sim.AddDevice(config);
        device->SetMemory(0, image);
        c.fault(*device);
        std::vector<std::string> args = {"--json", c.args[0], file, "--progress", "none"};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        const CliOutcome run = Run(args);
        const Json doc = Json::parse(run.out);
        ASSERT_EQ(doc["devices"].size(), 1u) << run.out;
        const Json& record = doc["devices"][0];
        EXPECT_FALSE(record["ok"].get<bool>()) << record;
        EXPECT_EQ(record["outcome"]["stage"], c.stage) << record;
        EXPECT_EQ(record["outcome"]["cause"], c.cause) << record;
        EXPECT_TRUE(Listed(c.cause));
        EXPECT_EQ(CauseOfOldRecord("failed", record["outcome"]["stage"].get<std::string>(),
                                   record["message"].get<std::string>()),
                  c.cause)
            << record["message"];
    }
}

TEST_F(CliTest, ARunThatEndsOkHasNoCause) {
    AddDevice("d");
    const CliOutcome run =
        Run({"--json", "burn", WriteImage("fw.rom", RandomImage()), "--progress", "none"});
    const Json doc = Json::parse(run.out);
    EXPECT_TRUE(doc["devices"][0]["outcome"]["cause"].is_null()) << run.out;
}

}  // namespace
