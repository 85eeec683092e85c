/*
 * Builds the JSON lines of a station's --log and opens and appends to that file. NewStationSession
 * gives the session that ties the lines together: its id goes into the start line, the stop line
 * and the line of a device run that has a session. The small helpers turn one part of a record
 * each into JSON, and DumpRecord makes the finished object one string. Building a line writes
 * nothing: the caller hands it to RecordsLog::Append, which relies on an earlier successful Open.
 */
#include "station/records_log.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "station/device_record.h"
#include "station/failure_cause.h"
#include "system/fs_path.h"
#include "system/host_name.h"
#include "system/iso_time.h"
#include "system/record_id.h"
#include "tarvo_version.h"
#include "text/utf8.h"

namespace {

using Json = JsonRecord;

const char* ResultName(RecordResult result) {
    switch (result) {
        case RecordResult::kOk:
            return "ok";
        case RecordResult::kFailed:
            return "failed";
        case RecordResult::kStopped:
            return "stopped";
        case RecordResult::kUnplugged:
            return "unplugged";
    }
    // The switch has no default, so that a compiler can warn when a new enumerator is not handled;
    // only a value outside the enum gets here, and it counts as failed.
    return "failed";
}

// A text that was not read and one that was read as empty both become null. The keys are there in
// either case, so a reader can rely on them.
Json Texts(const RecordTexts& texts) {
    Json json;
    json["revision"] =
        texts.known && !texts.revision.empty() ? Json(WideToUtf8(texts.revision)) : Json();
    json["build"] = texts.known && !texts.build.empty() ? Json(WideToUtf8(texts.build)) : Json();
    return json;
}

// Changes a copy, because the summary is shared through a const pointer. A relative path would
// mean nothing to a reader who does not know the station's working folder.
ImageSummary WithAbsolutePath(const ImageSummary& image) {
    ImageSummary copy = image;
    copy.path = WholePath(image.path);
    return copy;
}

Json Tags(const RecordTags& tags) {
    // Starts as an object, since a default Json is null: a station without tags writes {} here.
    Json json = Json::object();
    for (const auto& [key, value] : tags)
        json[key] = value;
    return json;
}

// The socket name the station file gives the port, or null.
Json SocketOf(const StationSession& session, const std::string& port) {
    for (const auto& [socketPort, name] : session.sockets) {
        // A device whose port is not known must not take the name of a socket entry that has an
        // empty port. Where a port is listed twice, the first entry wins.
        if (!port.empty() && socketPort == port)
            return name;
    }
    return Json();
}

// An option that was not given stays in the record as null instead of leaving its key out.
template <typename T>
Json Optional(const std::optional<T>& value) {
    return value ? Json(*value) : Json();
}

Json Settings(const SessionSettings& settings) {
    Json json;
    json["operation"] = settings.operation;
    json["device"] = settings.device;
    json["ports"] = settings.ports;
    json["count"] = Optional(settings.count);
    json["stopAfterFailures"] = Optional(settings.stopAfterFailures);
    json["verifyAfterBurn"] = settings.verifyAfterBurn;
    json["raw"] = settings.raw;
    json["expectSha256"] = Optional(settings.expectSha256);
    json["log"] = PathText(WholePath(settings.log));
    json["simulated"] = settings.simulated;
    return json;
}

// The fields every session record starts with.
Json SessionHead(const StationSession& session, const char* event) {
    Json json;
    json["recordId"] = NewRecordId();
    json["kind"] = "session";
    json["event"] = event;
    json["sessionId"] = session.id;
    json["startTime"] = IsoUtc(session.started);
    return json;
}

// Separate from SessionHead because SessionStopLine puts its end time and duration between the
// two.
void AddProgram(const StationSession& session, Json* json) {
    (*json)["host"] = session.host;
    (*json)["program"] = session.program;
    (*json)["version"] = kTarvoVersion;
}

const char* StopReasonName(StopReason reason) {
    switch (reason) {
        case StopReason::kCount:
            return "count";
        case StopReason::kInterrupted:
            return "interrupted";
        case StopReason::kTerminated:
            return "terminated";
        case StopReason::kHangUp:
            return "hang-up";
        case StopReason::kRecordFailure:
            return "record-failure";
        case StopReason::kFailuresInARow:
            return "failures-in-a-row";
        case StopReason::kSessionEnd:
            return "session-end";
    }
    return "interrupted";
}

}  // namespace

std::string StationRecordLine(const StationRecord& record) {
    // Corrected on a copy, as the caller's record is const. The corrections have to come before
    // DeviceRecordJson, which builds the device fields from this result.
    JobResult result = record.result;
    // revision and build: what the device holds after the run, also where the job did not
    // read them itself.
    result.textsKnown = record.after.known;
    result.revision = record.after.revision;
    result.build = record.after.build;
    // A start time still at its default means that the job never got to the device, so all three
    // time fields are taken from the station's view together. A run from 12:00:00.000 to
    // 12:00:02.500 gives 2500 milliseconds.
    if (result.startTime == std::chrono::system_clock::time_point()) {
        result.startTime = record.started;
        result.endTime = record.finished;
        result.milliseconds = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(record.finished - record.started)
                .count());
    }
    // The record's own word on an unplug; a run stopped already says so.
    if (record.outcome == RecordResult::kUnplugged)
        result.outcome.cause = kCauseUnplugged;
    const Json entry = DeviceRecordJson(record.device, result);
    Json json;
    json["recordId"] = entry["recordId"];
    json["result"] = ResultName(record.outcome);
    json["operation"] = record.operation;
    json["host"] = record.host;
    // A record without a session still names its host, which it holds itself, but has no program,
    // socket, sessionId or tags.
    if (record.session != nullptr)
        json["program"] = record.session->program;
    json["version"] = kTarvoVersion;
    // The device fields are merged after the station's leading keys. A key that is already set
    // takes the entry's value (recordId is the same in both), while image, before and the session
    // keys are set later and would replace an entry's field of the same name.
    for (const auto& field : entry.items())
        json[field.key()] = field.value();
    if (record.image != nullptr)
        json["image"] = ImageSummaryJson(WithAbsolutePath(*record.image));
    json["before"] = Texts(record.before);
    if (record.session != nullptr) {
        json["socket"] = SocketOf(*record.session, record.device.port);
        json["sessionId"] = record.session->id;
        json["tags"] = Tags(record.session->tags);
    }
    return DumpRecord(json);
}

StationSession NewStationSession(const std::string& program, const ImageSummary* image) {
    StationSession session;
    session.id = NewRecordId();
    session.started = std::chrono::system_clock::now();
    session.host = HostName();
    session.program = program;
    // Only the pointer is kept: the summary must outlive the session's use in SessionStartLine.
    session.image = image;
    return session;
}

std::string SessionStartLine(const StationSession& session) {
    Json json = SessionHead(session, "start");
    AddProgram(session, &json);
    json["settings"] = Settings(session.settings);
    json["image"] =
        session.image != nullptr ? ImageSummaryJson(WithAbsolutePath(*session.image)) : Json();
    json["tags"] = Tags(session.tags);
    return DumpRecord(json);
}

std::string SessionStopLine(const StationSession& session, const SessionStop& stop) {
    Json json = SessionHead(session, "stop");
    json["endTime"] = IsoUtc(stop.stopped);
    // The system clock can be set back while a station runs. With a start at 10:00:00 and a stop
    // at 09:59:58 the duration is 0, not -2000; endTime still shows the clock as it was read.
    json["milliseconds"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::max(stop.stopped, session.started) - session.started)
                               .count();
    AddProgram(session, &json);
    json["reason"] = StopReasonName(stop.reason);
    json["message"] = stop.message;
    json["exitCode"] = stop.exitCode;
    json["tally"] = {{"ok", stop.tally.ok},
                     {"failed", stop.tally.failed},
                     {"unplugged", stop.tally.unplugged},
                     {"stopped", stop.tally.stopped},
                     {"unrecorded", stop.tally.unrecorded}};
    json["tags"] = Tags(session.tags);
    return DumpRecord(json);
}

bool RecordsLog::Open(const std::filesystem::path& path, const std::filesystem::path& imagePath,
                      std::string* error) {
    namespace fs = std::filesystem;
    // Set before the first check, since the messages below and those of Append name the file by
    // it.
    name_ = PathText(path);
    const fs::path& file = path;
    fs::path folder = file.parent_path();
    // A bare file name such as "a.log" has an empty parent path, which is_directory would not
    // accept; it means the current folder.
    if (folder.empty())
        folder = ".";
    std::error_code code;
    if (!fs::is_directory(folder, code)) {
        *error = "--log " + name_ + ": the folder " + folder.u8string() + " does not exist";
        return false;
    }
    // Looked at before it is opened: opening a device or a FIFO can itself have effects.
    const fs::file_status status = fs::status(file, code);
    if (fs::is_directory(status)) {
        *error = "--log " + name_ + " is a folder; give the name of a file to append to";
        return false;
    }
    // A file that does not exist yet passes this check and the next, and goes on to file_.Open.
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        *error = "--log " + name_ +
                 " is not a regular file (a device, a FIFO or a socket); "
                 "give the name of a file to append to";
        return false;
    }
    // equivalent compares the files themselves, not their names, so another spelling of the path
    // or a hard link to the image is refused too. It needs an existing file, hence the exists
    // before it.
    if (fs::exists(status) && fs::equivalent(file, imagePath, code)) {
        *error = "--log " + name_ + " is the image file itself; give the name of another file";
        return false;
    }
    std::string why;
    if (!file_.Open(WideText(path), &why)) {
        *error = "--log " + name_ + " cannot be opened for appending: " + why;
        return false;
    }
    return true;
}

// On failure the reason from file_ is wrapped with the file's name; on success *error is left as
// it was.
bool RecordsLog::Append(const std::string& line, std::string* error) {
    std::string why;
    if (file_.AppendLine(line, &why))
        return true;
    *error = "the record could not be written to " + name_ + ": " + why;
    return false;
}
