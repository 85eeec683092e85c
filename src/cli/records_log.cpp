#include "cli/records_log.h"

#include <filesystem>
#include <system_error>

#include "cli/device_record.h"
#include "cli/fs_path.h"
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
    return "failed";
}

Json Texts(const RecordTexts& texts) {
    Json json;
    json["revision"] =
        texts.known && !texts.revision.empty() ? Json(WideToUtf8(texts.revision)) : Json();
    json["build"] = texts.known && !texts.build.empty() ? Json(WideToUtf8(texts.build)) : Json();
    return json;
}

// The image as a record read weeks later needs it: with its whole path.
ImageSummary WithAbsolutePath(const ImageSummary& image) {
    ImageSummary copy = image;
    std::error_code code;
    const std::filesystem::path absolute = std::filesystem::absolute(FsPath(image.path), code);
    std::wstring path;
    if (!code && DecodeUtf8(absolute.lexically_normal().u8string(), &path))
        copy.path = path;
    return copy;
}

}  // namespace

std::string StationRecordLine(const StationRecord& record) {
    JobResult result = record.result;
    // revision and build: what the device holds after the run, also where the job did not
    // read them itself.
    result.textsKnown = record.after.known;
    result.revision = record.after.revision;
    result.build = record.after.build;
    if (result.startTime == std::chrono::system_clock::time_point()) {
        result.startTime = record.started;
        result.endTime = record.finished;
        result.milliseconds = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(record.finished - record.started)
                .count());
    }
    const Json entry = DeviceRecordJson(record.device, result);
    Json json;
    json["recordId"] = entry["recordId"];
    json["result"] = ResultName(record.outcome);
    json["operation"] = record.operation;
    json["host"] = record.host;
    json["version"] = kTarvoVersion;
    for (const auto& field : entry.items())
        json[field.key()] = field.value();
    if (record.image != nullptr)
        json["image"] = ImageSummaryJson(WithAbsolutePath(*record.image));
    json["before"] = Texts(record.before);
    return DumpRecord(json);
}

bool RecordsLog::Open(const std::wstring& path, const std::wstring& imagePath, std::string* error) {
    namespace fs = std::filesystem;
    name_ = WideToUtf8(path);
    const fs::path file = FsPath(path);
    fs::path folder = file.parent_path();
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
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        *error = "--log " + name_ +
                 " is not a regular file (a device, a FIFO or a socket); "
                 "give the name of a file to append to";
        return false;
    }
    if (fs::exists(status) && fs::equivalent(file, FsPath(imagePath), code)) {
        *error = "--log " + name_ + " is the image file itself; give the name of another file";
        return false;
    }
    std::string why;
    if (!file_.Open(path, &why)) {
        *error = "--log " + name_ + " cannot be opened for appending: " + why;
        return false;
    }
    return true;
}

bool RecordsLog::Append(const std::string& line, std::string* error) {
    std::string why;
    if (file_.AppendLine(line, &why))
        return true;
    *error = "the record could not be written to " + name_ + ": " + why;
    return false;
}
