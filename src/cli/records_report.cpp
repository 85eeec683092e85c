#include "cli/records_report.h"

#include "cli/records_reader_state.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "station/failure_cause.h"
#include "text/utf8.h"

namespace {

using Json = nlohmann::json;

std::string Lower(std::string text);

// Text at a path of nested objects; empty when any step is missing or not of that kind.
std::string TextAt(const Json& object, std::initializer_list<const char*> path) {
    const Json* at = &object;
    for (const char* key : path) {
        if (!at->is_object())
            return "";
        const auto found = at->find(key);
        if (found == at->end())
            return "";
        at = &*found;
    }
    return at->is_string() ? at->get<std::string>() : "";
}

// What the report reads besides the checked fields: free text that never makes a line no
// record (the database keeps such records too).
void ReadContext(const Json& record, ReportRun* run) {
    run->host = TextAt(record, {"host"});
    run->socket = TextAt(record, {"socket"});
    if (run->socket.empty())
        run->socket = TextAt(record, {"port"});
    run->sessionId = Lower(TextAt(record, {"sessionId"}));
    run->golden = TextAt(record, {"tags", "golden"}) == "yes";
    run->operatorName = TextAt(record, {"tags", "operator"});
    run->lot = TextAt(record, {"tags", "lot"});
    run->stopReason = TextAt(record, {"reason"});
    std::int64_t end = 0;
    if (ParseInstant(TextAt(record, {"endTime"}), &end))
        run->end = end;
    if (run->sessionEvent.empty()) {
        run->cause = TextAt(record, {"outcome", "cause"});
        if (run->cause.empty())
            run->cause = CauseOfOldRecord(run->result, run->stage, run->message);
        if (run->result == "ok")
            run->cause.clear();
    } else {
        run->imageSha256 = TextAt(record, {"image", "sha256"});
        run->imagePath = TextAt(record, {"image", "path"});
    }
}

bool Digits(const std::string& text, std::size_t at, std::size_t count, int* value) {
    if (at + count > text.size())
        return false;
    int v = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        v = v * 10 + (text[i] - '0');
    }
    *value = v;
    return true;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(int year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
}

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// PostgreSQL's jsonb keeps no U+0000 in its strings; such a record is refused there.
bool HoldsNul(const Json& value) {
    if (value.is_string())
        return value.get_ref<const std::string&>().find('\0') != std::string::npos;
    if (value.is_object()) {
        for (const auto& item : value.items()) {
            if (item.key().find('\0') != std::string::npos || HoldsNul(item.value()))
                return true;
        }
    }
    if (value.is_array())
        return std::any_of(value.begin(), value.end(), HoldsNul);
    return false;
}

// A text field that may be missing or null. False when it is something else.
bool OptionalText(const Json& object, const char* key, std::string* text) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return true;
    if (!found->is_string())
        return false;
    *text = found->get<std::string>();
    return true;
}

// The record in a line, or the reason it is none.
bool ReadRun(const std::string& line, ReportRun* run, std::string* reason) {
    Json record;
    if (!ParseRecordLine(line, &record, reason))
        return false;
    const auto id = record.find("recordId");
    run->recordId = Lower(id->get<std::string>());
    const auto kind = record.find("kind");
    if (kind != record.end() && *kind == "session") {
        const auto event = record.find("event");
        const auto start = record.find("startTime");
        if (event == record.end() || !event->is_string() || event->get<std::string>().empty()) {
            *reason = "a session record without its event";
            return false;
        }
        if (start == record.end() || !start->is_string() ||
            !ParseInstant(start->get<std::string>(), &run->start)) {
            *reason = "no startTime (an ISO 8601 time)";
            return false;
        }
        run->sessionEvent = event->get<std::string>();
        ReadContext(record, run);
        return true;
    }
    const auto result = record.find("result");
    if (result == record.end() || !result->is_string()) {
        *reason = "no result";
        return false;
    }
    run->result = result->get<std::string>();
    const auto start = record.find("startTime");
    if (start == record.end() || !start->is_string() ||
        !ParseInstant(start->get<std::string>(), &run->start)) {
        *reason = "no startTime (an ISO 8601 time)";
        return false;
    }
    static const Json kNull;
    const auto image = record.find("image");
    const auto outcome = record.find("outcome");
    const Json& imageObject = image != record.end() && image->is_object() ? *image : kNull;
    const Json& outcomeObject = outcome != record.end() && outcome->is_object() ? *outcome : kNull;
    const struct {
        const Json& object;
        const char* key;
        std::string* text;
        const char* name;
    } texts[] = {{record, "serialNumber", &run->serialNumber, "serialNumber"},
                 {record, "message", &run->message, "message"},
                 {imageObject, "sha256", &run->imageSha256, "image.sha256"},
                 {imageObject, "path", &run->imagePath, "image.path"},
                 {outcomeObject, "stage", &run->stage, "outcome.stage"}};
    if (image != record.end() && !image->is_object() && !image->is_null()) {
        *reason = "image is not an object";
        return false;
    }
    if (outcome != record.end() && !outcome->is_object() && !outcome->is_null()) {
        *reason = "outcome is not an object";
        return false;
    }
    for (const auto& text : texts) {
        if (text.object.is_object() && !OptionalText(text.object, text.key, text.text)) {
            *reason = std::string(text.name) + " is not text";
            return false;
        }
    }
    if (HoldsNul(record)) {
        *reason = "holds \\u0000, which the database cannot keep";
        return false;
    }
    ReadContext(record, run);
    return true;
}

// One line of at most kLongestRecordLine + 1 bytes kept; the rest of a longer one is skipped.
bool NextLine(std::streambuf& in, std::string* line) {
    line->clear();
    int c = in.sbumpc();
    if (c == std::streambuf::traits_type::eof())
        return false;
    while (c != std::streambuf::traits_type::eof() && c != '\n') {
        if (line->size() <= kLongestRecordLine)
            line->push_back(static_cast<char>(c));
        c = in.sbumpc();
    }
    if (!line->empty() && line->back() == '\r' && line->size() <= kLongestRecordLine)
        line->pop_back();
    return true;
}

}  // namespace

bool ParseInstant(const std::string& text, std::int64_t* microseconds) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!Digits(text, 0, 4, &year) || text.size() < 10 || text[4] != '-' ||
        !Digits(text, 5, 2, &month) || text[7] != '-' || !Digits(text, 8, 2, &day) || month < 1 ||
        month > 12 || day < 1 || day > DaysInMonth(year, month)) {
        return false;
    }
    std::size_t at = 10;
    std::int64_t fraction = 0;
    if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
        if (!Digits(text, at + 1, 2, &hour) || at + 3 >= text.size() || text[at + 3] != ':' ||
            !Digits(text, at + 4, 2, &minute) || hour > 23 || minute > 59) {
            return false;
        }
        at += 6;
        if (at < text.size() && text[at] == ':') {
            if (!Digits(text, at + 1, 2, &second) || second > 59)
                return false;
            at += 3;
            if (at < text.size() && text[at] == '.') {
                std::size_t digits = 0;
                std::int64_t scale = 100000;
                for (++at; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]));
                     ++at, ++digits) {
                    fraction += (text[at] - '0') * scale;
                    scale /= 10;
                }
                if (digits == 0 || digits > 9)
                    return false;
            }
        }
    }
    int offsetMinutes = 0;
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int offsetHours = 0;
        int offsetMins = 0;
        if (at == 10 || !Digits(text, at + 1, 2, &offsetHours) || at + 3 >= text.size() ||
            text[at + 3] != ':' || !Digits(text, at + 4, 2, &offsetMins) || offsetHours > 23 ||
            offsetMins > 59) {
            return false;
        }
        offsetMinutes = (text[at] == '+' ? 1 : -1) * (offsetHours * 60 + offsetMins);
        at += 6;
    }
    if (at != text.size())
        return false;
    const std::int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 +
                                 minute * 60 + second - offsetMinutes * 60;
    *microseconds = seconds * 1000000 + fraction;
    return true;
}

RecordsReader::RecordsReader() : state_(new State) {}

RecordsReader::~RecordsReader() {
    delete state_;
}

std::uint64_t RecordsReader::Read(std::istream& in, const std::string& file) {
    std::string line;
    std::uint64_t number = 0;
    std::uint64_t records = 0;
    std::streambuf* buffer = in.rdbuf();
    while (buffer != nullptr && NextLine(*buffer, &line)) {
        ++number;
        ReportRun run;
        std::string reason;
        if (!ReadRun(line, &run, &reason)) {
            ++state_->notRecords;
            if (state_->problems.size() < kNamedProblemLines)
                state_->problems.push_back({file, number, reason});
            continue;
        }
        ++records;
        if (!state_->ids.insert(run.recordId).second) {
            ++state_->duplicates;
            continue;
        }
        (run.sessionEvent.empty() ? state_->runs : state_->sessions).push_back(std::move(run));
    }
    return records;
}

RecordsReport ReportRecords(std::istream& in, const ReportPeriod& period) {
    RecordsReader reader;
    reader.Read(in, "");
    return reader.Report(period);
}
