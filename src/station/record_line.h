#pragma once
// What a line of a records file must be to count as a record: valid UTF-8, a JSON object with
// a recordId (a UUID), and no longer than the whole path to the database carries. The station
// writes, the report counts and the collector's configuration and tarvo-records-reconcile
// (res/records/) take the same lines as records.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "station/record_tag.h"

// The collector's rsyslog takes messages of up to this size (maxMessageSize="64k")...
constexpr std::size_t kCollectorMessageLimit = 64 * 1024;
// ...and the syslog frame around the line (priority, time, host name of up to 255 bytes,
// tag, line end) needs part of it: measured about 65 bytes, allowed for generously.
constexpr std::size_t kRecordFrameAllowance = 1024;
// The longest line (without its line end) that is a record.
constexpr std::size_t kLongestRecordLine = kCollectorMessageLimit - kRecordFrameAllowance;

// The tags every record of a station carries (a key and a value as record_tag.h allows them):
// their number and total keep the largest record well within kLongestRecordLine.
constexpr std::size_t kMostTags = 32;
constexpr std::size_t kLongestTagsTotal = 16 * 1024;  // as a record holds them

// The size of the tags as a record holds them: a JSON object, its text escaped.
std::size_t TagsRecordSize(const std::vector<std::pair<std::string, std::string>>& tags);

// A recordId: 8-4-4-4-12 hexadecimal digits.
bool IsRecordId(const std::string& text);

// The line (without its line end) as a record in *record, or false with the reason it is
// none in *reason.
bool ParseRecordLine(const std::string& line, nlohmann::json* record, std::string* reason);
