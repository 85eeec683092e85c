// The largest records a station can write still count as records everywhere: tags at their
// limits (their text escaped as much as JSON escapes it), the longest paths and device texts.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

#include "station/record_line.h"
#include "station/records_log.h"
#include "system/fs_path.h"

namespace {

// Tags of kMostTags keys of the longest length, values whose escaped text fills the total.
RecordTags LargestTags() {
    RecordTags tags;
    for (std::size_t i = 0; i < kMostTags; ++i) {
        std::string key = "k" + std::to_string(i);
        key.resize(kLongestTagKey, 'x');
        tags.emplace_back(key, "\x01");
    }
    // Each \x01 takes six bytes in the record; fill values until the total is reached.
    std::size_t room = (kLongestTagsTotal - TagsRecordSize(tags)) / 6;
    for (auto& tag : tags) {
        const std::size_t more = std::min(room, kLongestTagValue - tag.second.size());
        tag.second.append(more, '\x01');
        room -= more;
    }
    return tags;
}

void ExpectRecord(const std::string& line, const char* what) {
    nlohmann::json record;
    std::string reason;
    EXPECT_TRUE(ParseRecordLine(line, &record, &reason)) << what << ": " << reason;
    EXPECT_LE(line.size(), kLongestRecordLine) << what;
}

TEST(RecordSize, TheLargestRecordsOfAStationAreRecords) {
    const RecordTags tags = LargestTags();
    ASSERT_GT(TagsRecordSize(tags), kLongestTagsTotal - 6);
    ASSERT_LE(TagsRecordSize(tags), kLongestTagsTotal);

    const std::wstring longPath = L"/" + std::wstring(4094, L'\x20AC');  // 3 bytes each
    ImageSummary image;
    image.path = FsPath(longPath);
    StationSession session = NewStationSession("tarvo-cli", &image);
    session.host = std::string(255, 'h');
    session.tags = tags;
    session.settings.log = FsPath(longPath);
    session.settings.ports.assign(32, std::string(64, '1'));
    session.settings.expectSha256 = std::string(64, 'e');
    ExpectRecord(SessionStartLine(session), "start record");

    SessionStop stop;
    stop.message = std::string(1024, '\x02');
    ExpectRecord(SessionStopLine(session, stop), "stop record");

    StationRecord record;
    record.device.path = std::wstring(1024, L'\x1');
    record.device.hasSerialNumber = true;
    record.device.serialNumber = std::wstring(126, L'\x2');
    record.device.port = std::string(64, '1');
    record.result.message = std::string(1024, '\x03');
    record.before = {true, std::wstring(126, L'\x4'), std::wstring(126, L'\x5')};
    record.after = record.before;
    record.host = session.host;
    record.image = &image;
    record.session = &session;
    ExpectRecord(StationRecordLine(record), "device record");
}

}  // namespace
