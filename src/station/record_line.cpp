#include "station/record_line.h"

#include <cctype>

#include "text/utf8.h"

bool IsRecordId(const std::string& text) {
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

std::size_t TagsRecordSize(const std::vector<std::pair<std::string, std::string>>& tags) {
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [key, value] : tags)
        json[key] = value;
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size();
}

bool ParseRecordLine(const std::string& line, nlohmann::json* record, std::string* reason) {
    if (line.size() > kLongestRecordLine) {
        *reason = "longer than " + std::to_string(kLongestRecordLine) + " bytes";
        return false;
    }
    std::wstring ignored;
    if (!DecodeUtf8(line, &ignored)) {
        *reason = "not valid UTF-8";
        return false;
    }
    *record = nlohmann::json::parse(line, nullptr, false);
    if (record->is_discarded()) {
        *reason = line.find_first_not_of(" \t\r") == std::string::npos ? "empty" : "not JSON";
        return false;
    }
    if (!record->is_object()) {
        *reason = "not a JSON object";
        return false;
    }
    const auto id = record->find("recordId");
    if (id == record->end() || !id->is_string() || !IsRecordId(id->get<std::string>())) {
        *reason = "no recordId (a UUID)";
        return false;
    }
    return true;
}
