#include "station/record_tag.h"

#include <algorithm>
#include <cctype>

#include "text/utf8.h"

bool IsTagKey(const std::string& key) {
    return !key.empty() && key.size() <= kLongestTagKey &&
           std::isalnum(static_cast<unsigned char>(key.front())) != 0 &&
           std::all_of(key.begin(), key.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' ||
                      c == '.';
           });
}

TagProblem TagProblemOf(const RecordTags& tags, const std::string& key, const std::string& value) {
    if (!IsTagKey(key))
        return TagProblem::kKey;
    const bool blank = std::all_of(value.begin(), value.end(), [](char c) {
        return std::isspace(static_cast<unsigned char>(c)) != 0;
    });
    if (blank)
        return TagProblem::kNoValue;
    if (value.size() > kLongestTagValue)
        return TagProblem::kTooLong;
    std::wstring wide;
    if (!DecodeUtf8(value, &wide))
        return TagProblem::kNotUtf8;
    const bool seen = std::any_of(tags.begin(), tags.end(),
                                  [&](const auto& other) { return other.first == key; });
    return seen ? TagProblem::kTwice : TagProblem::kNone;
}
