#pragma once
// The tags a station copies into every record (lot, operator, line): what a key may be and
// what a value may hold, the same wherever tags are given (a command line, a station file,
// the operator at Start). Each face says a problem in its own words.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

using RecordTags = std::vector<std::pair<std::string, std::string>>;

constexpr std::size_t kLongestTagKey = 64;
constexpr std::size_t kLongestTagValue = 1024;

enum class TagProblem {
    kNone,
    kKey,      // not letters, digits, '_', '-' and '.', from a letter or digit, at most 64
    kNoValue,  // empty or blank: most often a variable that was not set
    kTooLong,  // more than 1024 bytes: every record carries it
    kNotUtf8,
    kTwice,  // the key is in the tags already
};

// What a database column or a spreadsheet heading can be named.
bool IsTagKey(const std::string& key);
// What stands in the way of adding key = value to tags.
TagProblem TagProblemOf(const RecordTags& tags, const std::string& key, const std::string& value);
