#include "cli/json_output.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "cli/command_output.h"
#include "station/device_record.h"
#include "cli/exit_codes.h"
#include "system/iso_time.h"
#include "system/record_id.h"
#include "tarvo_version.h"
#include "text/utf8.h"

namespace {

using Json = JsonRecord;

Json ListEntryJson(const ListEntry& entry) {
    Json json = DeviceIdentityJson(entry.device);
    json["revision"] = OptionalTextJson(entry.textsKnown, entry.revision);
    json["build"] = OptionalTextJson(entry.textsKnown, entry.build);
    json["committed"] = CommittedJson(entry.committed);
    return json;
}

// Devices in the order of `list`; those whose place is not known after them, by path.
void SortByIndex(Json* devices) {
    std::stable_sort(devices->begin(), devices->end(), [](const Json& a, const Json& b) {
        const bool aKnown = !a["index"].is_null();
        const bool bKnown = !b["index"].is_null();
        if (aKnown != bKnown)
            return aKnown;
        if (aKnown && a["index"] != b["index"])
            return a["index"].get<int>() < b["index"].get<int>();
        return a["path"].get<std::string>() < b["path"].get<std::string>();
    });
}

// The fields every document and summary begins with.
Json Header(const std::string& command, std::chrono::system_clock::time_point start) {
    Json json;
    json["command"] = command;
    json["version"] = kTarvoVersion;
    json["startTime"] = IsoUtc(start);
    json["endTime"] = Json();
    json["ok"] = false;
    json["exitCode"] = 0;
    return json;
}

class JsonOutput : public CommandOutput {
  public:
    JsonOutput(OutputStreams streams, const std::string& command,
               std::chrono::system_clock::time_point start)
        : out_(*streams.out), err_(*streams.err), document_(Header(command, start)) {}

    void Image(const ImageSummary& summary, bool) override {
        document_["image"] = ImageSummaryJson(summary);
    }

    void Listed(const std::vector<ListEntry>& devices,
                const std::vector<std::wstring>& inaccessible) override {
        Json list = Json::array();
        for (const ListEntry& entry : devices)
            list.push_back(ListEntryJson(entry));
        document_["devices"] = list;
        Json paths = Json::array();
        for (const std::wstring& path : inaccessible)
            paths.push_back(WideToUtf8(path));
        document_["inaccessible"] = paths;
    }

    void Candidates(const std::vector<DeviceIdentity>& devices) override {
        Json list = Json::array();
        for (const DeviceIdentity& device : devices)
            list.push_back(DeviceIdentityJson(device));
        document_["candidates"] = list;
    }

    void DeviceDone(const DeviceIdentity& device, const JobResult& result) override {
        devices_.push_back(DeviceRecordJson(device, result));
    }

    void Error(const std::string& message) override {
        document_["error"] = message;
        err_ << "tarvo-cli: error: " + message + '\n' << std::flush;
    }

    void Finish(int exitCode) override {
        document_["endTime"] = IsoUtc(std::chrono::system_clock::now());
        document_["ok"] = exitCode == kExitOk;
        document_["exitCode"] = exitCode;
        if (!document_.contains("devices")) {
            SortByIndex(&devices_);
            document_["devices"] = devices_;
        }
        out_ << DumpRecord(document_) << '\n' << std::flush;
    }

  private:
    std::ostream& out_;
    std::ostream& err_;
    Json document_;
    Json devices_ = Json::array();
};

// --json-lines: a line per device as soon as it is done, then the summary line.
class JsonLinesOutput : public CommandOutput {
  public:
    JsonLinesOutput(OutputStreams streams, const std::string& command,
                    std::chrono::system_clock::time_point start)
        : out_(*streams.out), err_(*streams.err), summary_(Header(command, start)) {
        summary_["record"] = "summary";
    }

    void Image(const ImageSummary& summary, bool) override {
        summary_["image"] = ImageSummaryJson(summary);
    }

    void Listed(const std::vector<ListEntry>& devices,
                const std::vector<std::wstring>& inaccessible) override {
        for (const ListEntry& entry : devices)
            Line(ListEntryJson(entry), entry.device.index >= 0 ? 0 : 1);
        Json paths = Json::array();
        for (const std::wstring& path : inaccessible)
            paths.push_back(WideToUtf8(path));
        summary_["inaccessible"] = paths;
    }

    void Candidates(const std::vector<DeviceIdentity>& devices) override {
        Json list = Json::array();
        for (const DeviceIdentity& device : devices)
            list.push_back(DeviceIdentityJson(device));
        summary_["candidates"] = list;
    }

    void DeviceDone(const DeviceIdentity& device, const JobResult& result) override {
        Line(DeviceRecordJson(device, result), result.ok ? 0 : 1);
    }

    void Error(const std::string& message) override {
        summary_["error"] = message;
        err_ << "tarvo-cli: error: " + message + '\n' << std::flush;
    }

    void Finish(int exitCode) override {
        summary_["endTime"] = IsoUtc(std::chrono::system_clock::now());
        summary_["ok"] = exitCode == kExitOk;
        summary_["exitCode"] = exitCode;
        summary_["devices"] = devices_;
        summary_["devicesOk"] = ok_;
        summary_["devicesFailed"] = devices_ - ok_;
        out_ << DumpRecord(summary_) << '\n' << std::flush;
    }

  private:
    void Line(Json record, int failed) {
        Json line;
        line["record"] = "device";
        for (auto& item : record.items())
            line[item.key()] = item.value();
        ++devices_;
        ok_ += failed == 0 ? 1 : 0;
        out_ << DumpRecord(line) << '\n' << std::flush;
    }

    std::ostream& out_;
    std::ostream& err_;
    Json summary_;
    int devices_ = 0;
    int ok_ = 0;
};

}  // namespace

std::string ProgressJsonLine(int index, const std::string& path, const char* phase, int position,
                             int total, int percent) {
    Json json;
    json["device"] = index >= 0 ? Json(index) : Json();
    json["path"] = path;
    json["phase"] = phase;
    json["position"] = position;
    json["total"] = total;
    json["percent"] = percent;
    return DumpRecord(json);
}

std::unique_ptr<CommandOutput> CreateJsonOutput(OutputStreams streams, const std::string& command,
                                                std::chrono::system_clock::time_point start) {
    return std::make_unique<JsonOutput>(streams, command, start);
}

std::unique_ptr<CommandOutput> CreateJsonLinesOutput(OutputStreams streams,
                                                     const std::string& command,
                                                     std::chrono::system_clock::time_point start) {
    return std::make_unique<JsonLinesOutput>(streams, command, start);
}
