#pragma once
// The JSON record of one device after its run: what --json puts in its `devices` list and
// --json-lines prints as the device finishes. Any program that runs jobs on devices (a
// station too) builds its records here, so that every record has the same fields.

#include <nlohmann/json.hpp>

#include "station/device_identity.h"
#include "station/device_job.h"
#include "station/image_check.h"

using JsonRecord = nlohmann::ordered_json;

// The device's identity as `list` gives it: index, path, IDs, mode, serial number.
JsonRecord DeviceIdentityJson(const DeviceIdentity& device);

// The identity with the run's result, times, outcome and stage times, under a new recordId.
JsonRecord DeviceRecordJson(const DeviceIdentity& device, const JobResult& result);

// The image a run used: path (as given), size, texts, time, hash, warnings, what it looks
// like and the bytes it leaves as they were.
JsonRecord ImageSummaryJson(const ImageSummary& summary);

// The record on one line; invalid UTF-8 (it cannot come from our own conversions) is
// replaced, never thrown.
std::string DumpRecord(const JsonRecord& record);

// A device's texts: null when unknown or empty.
JsonRecord OptionalTextJson(bool known, const std::wstring& text);
// Whether address 0 holds its byte: null when it could not be read.
JsonRecord CommittedJson(const std::optional<bool>& committed);
