#include "cli/records_report.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <set>
#include <tuple>
#include <unordered_set>

#include "station/failure_cause.h"
#include "text/utf8.h"

namespace {

using Json = nlohmann::json;

// A record as the report counts it.
struct Run {
    std::string recordId;
    std::int64_t start = 0;
    std::string result;
    std::string serialNumber;
    std::string stage;
    std::string cause;  // as the record gives it, else from its result, stage and message
    std::string message;
    std::string imageSha256;
    std::string imagePath;
    std::string host;
    std::string socket;  // the station file's socket name, else the port
    std::string sessionId;
    bool golden = false;       // tags.golden is "yes"
    std::string sessionEvent;  // a station's session record: "start" or "stop"; not a run
    // A session record's own fields.
    std::optional<std::int64_t> end;
    std::string stopReason;
    std::string operatorName;
    std::string lot;
};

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
void ReadContext(const Json& record, Run* run) {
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
bool ReadRun(const std::string& line, Run* run, std::string* reason) {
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

bool FirstBefore(const Run* a, const Run* b) {
    return a->start != b->start ? a->start < b->start : a->recordId < b->recordId;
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

struct RecordsReader::State {
    std::vector<Run> runs;
    std::vector<Run> sessions;
    std::unordered_set<std::string> ids;
    std::uint64_t duplicates = 0;
    std::uint64_t notRecords = 0;
    std::vector<ReportLineProblem> problems;
};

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
        Run run;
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

namespace {

bool EndedByItself(const Run& run) {
    return run.result == "ok" || run.result == "failed";
}

std::int64_t HourOf(std::int64_t instant) {
    std::int64_t hour = instant / kMicrosecondsPerHour;
    if (instant % kMicrosecondsPerHour < 0)
        --hour;
    return hour * kMicrosecondsPerHour;
}

void Count(FirstPass* firstPass, const Run& first) {
    ++firstPass->units;
    firstPass->passed += first.result == "ok" ? 1 : 0;
}

// What the report counts of one unit (a serial number, or the plug of a record without one).
struct Unit {
    std::vector<const Run*> runs;  // in the order they started
    const Run* firstAttempt = nullptr;
    const Run* firstOk = nullptr;
};

std::vector<CauseGroup> CauseGroups(const std::vector<const Run*>& runs) {
    std::map<std::tuple<std::string, std::string, std::string>, CauseGroup> groups;
    for (const Run* run : runs) {
        CauseGroup& group = groups[{run->result, run->stage, run->cause}];
        if (group.runs++ == 0) {
            group.result = run->result;
            group.stage = run->stage;
            group.cause = run->cause;
            group.example = run->message;
        }
    }
    std::vector<CauseGroup> sorted;
    for (auto& entry : groups)
        sorted.push_back(std::move(entry.second));
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CauseGroup& a, const CauseGroup& b) { return a.runs > b.runs; });
    return sorted;
}

std::vector<SessionFigures> Sessions(const std::vector<Run>& sessionRecords,
                                     const std::vector<const Run*>& runs,
                                     const ReportPeriod& period) {
    std::map<std::string, SessionFigures> byId;
    std::set<std::string> inPeriod;
    for (const Run& record : sessionRecords) {
        SessionFigures& session = byId[record.sessionId];
        if (record.sessionEvent == "start") {
            session.sessionId = record.sessionId;
            session.host = record.host;
            session.started = record.start;
            session.operatorName = record.operatorName;
            session.lot = record.lot;
            session.imageSha256 = record.imageSha256;
            session.imagePath = record.imagePath;
            if ((!period.since || record.start >= *period.since) &&
                (!period.until || record.start < *period.until))
                inPeriod.insert(record.sessionId);
        } else if (record.sessionEvent == "stop") {
            session.stopped = record.end;
            session.stopReason = record.stopReason;
        }
    }
    for (const Run* run : runs) {
        const auto found = byId.find(run->sessionId);
        if (found == byId.end())
            continue;
        ++found->second.runs[run->result];
        inPeriod.insert(run->sessionId);
    }
    std::vector<SessionFigures> sessions;
    for (auto& [id, session] : byId) {
        if (!session.sessionId.empty() && inPeriod.count(id) != 0)
            sessions.push_back(std::move(session));
    }
    std::sort(sessions.begin(), sessions.end(),
              [](const SessionFigures& a, const SessionFigures& b) {
                  return a.started != b.started ? a.started < b.started : a.sessionId < b.sessionId;
              });
    return sessions;
}

}  // namespace

RecordsReport RecordsReader::Report(const ReportPeriod& period) const {
    RecordsReport report;
    report.duplicates = state_->duplicates;
    report.notRecords = state_->notRecords;
    report.problems = state_->problems;
    std::vector<const Run*> inPeriod;  // golden samples too: a session's tally counts them
    std::vector<const Run*> counted;
    for (const Run& run : state_->runs) {
        if (period.since && run.start < *period.since) {
            ++report.beforeSince;
        } else if (period.until && run.start >= *period.until) {
            ++report.afterUntil;
        } else {
            inPeriod.push_back(&run);
            if (run.golden)
                ++report.goldenRecords;
            else
                counted.push_back(&run);
        }
    }
    for (const Run& session : state_->sessions) {
        if ((!period.since || session.start >= *period.since) &&
            (!period.until || session.start < *period.until))
            ++report.sessionRecords[session.sessionEvent];
    }
    std::sort(counted.begin(), counted.end(), FirstBefore);

    std::map<std::string, Unit> units;
    std::map<std::int64_t, HourFigures> hours;
    std::map<std::string, ImageRuns> byImage;
    std::vector<const Run*> failed;
    std::vector<const Run*> interrupted;
    for (const Run* run : counted) {
        ++report.records;
        ++report.results[run->result];
        HourFigures& hour = hours[HourOf(run->start)];
        ++hour.runs;
        if (run->result == "ok")
            ++hour.ok;
        else if (run->result == "failed")
            failed.push_back(run);
        else
            interrupted.push_back(run);
        hour.failed += run->result == "failed" ? 1 : 0;
        if (!EndedByItself(*run)) {
            ++hour.interrupted;
            ++report.interruptedRuns;
        }
        Unit& unit = units[run->serialNumber.empty() ? "plug\n" + run->recordId
                                                     : "serial\n" + run->serialNumber];
        unit.runs.push_back(run);
        if (unit.firstAttempt == nullptr && EndedByItself(*run))
            unit.firstAttempt = run;
        if (unit.firstOk == nullptr && run->result == "ok")
            unit.firstOk = run;
        ImageRuns& image = byImage[run->imageSha256];
        if (image.runs == 0) {
            image.sha256 = run->imageSha256;
            image.path = run->imagePath;
        }
        ++image.runs;
        image.ok += run->result == "ok" ? 1 : 0;
    }

    std::map<std::pair<std::string, std::int64_t>, FirstPass> stationHours;
    std::map<std::pair<std::string, std::string>, FirstPass> stationSockets;
    for (const auto& [key, unit] : units) {
        if (unit.firstOk != nullptr)
            ++hours[HourOf(unit.firstOk->start)].output;
        if (unit.firstAttempt == nullptr) {
            ++report.unitsWithoutFirstAttempt;
        } else {
            const Run& first = *unit.firstAttempt;
            Count(&report.firstPass, first);
            Count(&hours[HourOf(first.start)].firstPass, first);
            Count(&stationHours[{first.host, HourOf(first.start)}], first);
            Count(&stationSockets[{first.host, first.socket}], first);
        }
        const std::string serial = key.substr(key.find('\n') + 1);
        if (key.rfind("serial\n", 0) == 0 && unit.runs.size() > 1) {
            SerialRuns seen{serial, {}};
            for (const Run* run : unit.runs)
                seen.results.push_back(run->result);
            report.serialsSeenMoreThanOnce.push_back(std::move(seen));
        }
    }
    for (auto& [start, hour] : hours) {
        hour.hour = start;
        report.hours.push_back(hour);
    }
    for (const auto& [key, firstPass] : stationHours)
        report.stationHours.push_back({key.first, key.second, firstPass});
    for (const auto& [key, firstPass] : stationSockets)
        report.stationSockets.push_back({key.first, key.second, firstPass});
    report.failures = CauseGroups(failed);
    report.interrupted = CauseGroups(interrupted);
    for (auto& [sha256, image] : byImage)
        report.images.push_back(image);
    report.sessions = Sessions(state_->sessions, inPeriod, period);
    return report;
}

RecordsReport ReportRecords(std::istream& in, const ReportPeriod& period) {
    RecordsReader reader;
    reader.Read(in, "");
    return reader.Report(period);
}

std::optional<std::uint64_t> YieldTenths(const FirstPass& firstPass) {
    if (firstPass.units == 0)
        return std::nullopt;
    return (2000 * firstPass.passed + firstPass.units) / (2 * firstPass.units);
}
