/*
 * Turns a run's result, its device and its image into ordered JSON, whose keys stay in the order
 * they are first assigned here. DeviceRecordJson lays the fields of DeviceIdentityJson flat at the
 * top level, then adds the result, with the outcome and the stage times as nested objects. Many
 * values that are unknown or empty become null, so their keys are still there for a reader.
 * DumpRecord makes the text from a finished record.
 */
#include "station/device_record.h"

#include <cstdio>

#include "system/fs_path.h"
#include "system/iso_time.h"
#include "system/record_id.h"
#include "text/utf8.h"

namespace {

using Json = JsonRecord;

// Pads with zeros to four lowercase digits: 0x0A12 gives "0a12". A 16-bit value never needs more,
// so the buffer has room to spare.
std::string Hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

Json Text(const std::wstring& text) {
    return WideToUtf8(text);
}

template <typename T>
Json Optional(const std::optional<T>& value) {
    return value.has_value() ? Json(*value) : Json();
}

Json OutcomeJson(const JobResult& result) {
    const JobOutcome& outcome = result.outcome;
    Json json;
    json["stage"] = outcome.stage.empty() ? Json() : Json(outcome.stage);
    // A cause is written only for a run that did not end ok, even if the outcome still holds one.
    json["cause"] = result.ok || outcome.cause.empty() ? Json() : Json(outcome.cause);
    json["address"] = Optional(outcome.address);
    json["expected"] = Optional(outcome.expected);
    json["actual"] = Optional(outcome.actual);
    json["memoryChanged"] = outcome.memoryChanged;
    json["committed"] = CommittedJson(result.committed);
    json["blank"] = outcome.blank;
    // Unlike the fields above, these keys are absent rather than null when there are no
    // differences to tell. The number of ranges comes from its own counter, not from the length of
    // the list.
    if (outcome.differences) {
        Json ranges = Json::array();
        for (const DifferenceRange& range : outcome.differences->ranges)
            ranges.push_back({{"first", range.first}, {"last", range.last}});
        json["differingBytes"] = outcome.differences->count;
        json["differingRanges"] = outcome.differences->rangeCount;
        json["ranges"] = ranges;
    }
    return json;
}

}  // namespace

JsonRecord OptionalTextJson(bool known, const std::wstring& text) {
    return known && !text.empty() ? Text(text) : Json();
}

JsonRecord CommittedJson(const std::optional<bool>& committed) {
    return committed.has_value() ? Json(*committed) : Json();
}

JsonRecord DeviceIdentityJson(const DeviceIdentity& device) {
    Json json;
    // A negative index means the device has no place in a list, and becomes null.
    json["index"] = device.index >= 0 ? Json(device.index) : Json();
    json["path"] = Text(device.path);
    json["vendorId"] = Hex4(device.vendorId);
    json["productId"] = Hex4(device.productId);
    json["mode"] = ModeName(device.mode);
    json["serialNumber"] = device.hasSerialNumber ? Text(device.serialNumber) : Json();
    json["port"] = device.port.empty() ? Json() : Json(device.port);
    return json;
}

JsonRecord DeviceRecordJson(const DeviceIdentity& device, const JobResult& result) {
    Json json;
    json["recordId"] = NewRecordId();
    // Needs a name of its own: items() only refers to the object it walks, and a temporary would
    // be gone before the loop began.
    const Json identity = DeviceIdentityJson(device);
    for (const auto& field : identity.items())
        json[field.key()] = field.value();
    json["ok"] = result.ok;
    json["exitCode"] = result.code;
    json["message"] = result.message;
    json["revision"] = OptionalTextJson(result.textsKnown, result.revision);
    json["build"] = OptionalTextJson(result.textsKnown, result.build);
    json["committed"] = CommittedJson(result.committed);
    json["startTime"] = IsoUtc(result.startTime);
    json["endTime"] = IsoUtc(result.endTime);
    json["milliseconds"] = result.milliseconds;
    json["outcome"] = OutcomeJson(result);
    // Starts as an object so that a run without stages gives {} and not null, on which value()
    // would throw.
    Json stages = Json::object();
    // A stage that ran more than once is summed under one key: "write" with 300 and then 200 ms
    // gives 500.
    for (const StageTime& stage : result.stages)
        stages[stage.stage] = stages.value(stage.stage, 0) + stage.milliseconds;
    json["stageMilliseconds"] = stages;
    return json;
}

std::string DumpRecord(const JsonRecord& record) {
    return record.dump(-1, ' ', false, Json::error_handler_t::replace);
}

JsonRecord ImageSummaryJson(const ImageSummary& summary) {
    const CheckedImage& image = summary.image;
    Json json;
    json["path"] = PathText(summary.path);
    json["size"] = image.Size();
    json["revision"] = OptionalTextJson(image.hasHeader, image.revision);
    json["build"] = OptionalTextJson(image.hasHeader, image.build);
    json["lastWriteTime"] = image.isoTime.empty() ? Json() : Json(image.isoTime);
    json["sha256"] = image.sha256;
    json["warnings"] = image.warnings;
    json["looksLike"] = image.looksLike.empty() ? Json() : Json(image.looksLike);
    json["bytesLeftAsTheyWere"] = image.BytesLeftAsTheyWere();
    return json;
}
