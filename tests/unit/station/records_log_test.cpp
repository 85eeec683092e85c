// A station record names the socket the station file gives its port, and the cause of a run
// that did not end ok.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "station/records_log.h"

namespace {

using Json = nlohmann::json;

TEST(StationRecord, NamesTheSocketOfItsPortAndTheCauseOfAnUnplug) {
    StationSession session;
    session.id = "00000000-0000-4000-8000-000000000001";
    session.sockets = {{"1-2.1", "A1"}, {"1-2.2", "A2"}};
    struct Case {
        const char* port;
        RecordResult outcome;
        Json socket;
        Json cause;
    };
    const Case cases[] = {
        {"1-2.2", RecordResult::kOk, "A2", nullptr},
        {"1-2.9", RecordResult::kFailed, nullptr, "no-answer"},
        {"", RecordResult::kUnplugged, nullptr, "unplugged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        StationRecord record;
        record.device.port = c.port;
        record.outcome = c.outcome;
        record.session = &session;
        record.result.ok = c.outcome == RecordResult::kOk;
        if (!record.result.ok)
            record.result.outcome.cause = "no-answer";
        const Json line = Json::parse(StationRecordLine(record));
        EXPECT_EQ(line["socket"], c.socket) << line;
        EXPECT_EQ(line["outcome"]["cause"], c.cause) << line;
    }
}

}  // namespace
