// A station record names the socket the station file gives its port, and the cause of a run
// that did not end ok.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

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

// The records file and the image are compared and opened by name: on POSIX systems a
// non-ASCII name must reach the file system's seam as the same file, not throw on the way.
TEST(RecordsLogFile, OpensAndTellsApartFilesWithNonLatinNamesOnTheRealFileSystem) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() /
                            fs::u8path("tarvo-\xD0\xB7\xD0\xB0\xD0\xBF\xD0\xB8\xD1\x81\xD0\xB8-" +
                                       std::to_string(std::random_device{}()));
    fs::create_directories(folder);
    const fs::path image = folder / fs::u8path("\xE5\x9B\xBE.rom");
    std::ofstream(image, std::ios::binary) << "image";
    {
        RecordsLog log;
        std::string error;
        EXPECT_TRUE(log.Open(folder / fs::u8path("\xE8\xA8\x98\xE9\x8C\xB2.jsonl"), image, &error))
            << error;
        RecordsLog same;
        EXPECT_FALSE(same.Open(image, image, &error));
        EXPECT_NE(error.find("\xE5\x9B\xBE.rom is the image file itself"), std::string::npos)
            << error;
    }
    std::error_code error;
    fs::remove_all(folder, error);
}

}  // namespace
