#include "cli/records_log.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "cli/fs_path.h"
#include "cli/device_record.h"
#include "cli/iso_time.h"
#include "tarvo_version.h"
#include "text/utf8.h"

namespace {

using Json = nlohmann::ordered_json;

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

Json OptionalText(bool known, const std::wstring& text) {
    return known && !text.empty() ? Json(WideToUtf8(text)) : Json();
}

Json Texts(const RecordTexts& texts) {
    Json json;
    json["revision"] = OptionalText(texts.known, texts.revision);
    json["build"] = OptionalText(texts.known, texts.build);
    return json;
}

Json ImageJson(const ImageSummary& summary) {
    const CheckedImage& image = summary.image;
    Json json;
    json["path"] = WideToUtf8(summary.path);
    json["size"] = image.Size();
    json["sha256"] = image.sha256;
    json["revision"] = OptionalText(image.hasHeader, image.revision);
    json["build"] = OptionalText(image.hasHeader, image.build);
    json["bytesLeftAsTheyWere"] = image.BytesLeftAsTheyWere();
    return json;
}

}  // namespace

std::string StationRecordLine(const StationRecord& record) {
    Json json;
    json["result"] = ResultName(record.outcome);
    json["operation"] = record.operation;
    json["started"] = IsoUtc(record.started);
    json["finished"] = IsoUtc(record.finished);
    json["host"] = record.host;
    json["tarvoVersion"] = kTarvoVersion;
    json["port"] = record.port.empty() ? Json() : Json(record.port);
    const Json entry = DeviceRecordJson(record.device, record.result);
    for (const auto& field : entry.items())
        json[field.key()] = field.value();
    if (record.image != nullptr)
        json["image"] = ImageJson(*record.image);
    json["before"] = Texts(record.before);
    json["after"] = Texts(record.after);
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool RecordsLog::Open(const std::wstring& path, std::string* error) {
    namespace fs = std::filesystem;
    name_ = WideToUtf8(path);
    fs::path folder = FsPath(path).parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code code;
    if (!fs::is_directory(folder, code)) {
        *error = "--log " + name_ + ": the folder " + folder.u8string() + " does not exist";
        return false;
    }
    if (fs::is_directory(FsPath(path), code)) {
        *error = "--log " + name_ + " is a folder; give the name of a file to append to";
        return false;
    }
    std::string why;
    if (!file_.Open(path, &why)) {
        *error = "--log " + name_ + " cannot be opened for appending: " + why;
        return false;
    }
    // A file whose last line is unfinished (not ours, or cut by a power loss) gets a line
    // break before the first record, so that the record stays a line of its own.
    std::ifstream existing(FsPath(path), std::ios::binary | std::ios::ate);
    if (existing && existing.tellg() > 0) {
        existing.seekg(-1, std::ios::end);
        char last = '\n';
        unfinishedLine_ = existing.get(last) && last != '\n';
    }
    return true;
}

bool RecordsLog::Append(const StationRecord& record, std::string* error) {
    std::string why;
    const std::string line = (unfinishedLine_ ? "\n" : "") + StationRecordLine(record);
    if (file_.AppendLine(line, &why)) {
        unfinishedLine_ = false;
        return true;
    }
    *error = "the record could not be written to " + name_ + ": " + why;
    return false;
}
