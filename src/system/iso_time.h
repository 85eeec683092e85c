#pragma once
// Times in ISO 8601 for the records a line keeps: instants in UTC, file times with the
// offset of the zone they were shown in.

#include <chrono>
#include <string>

#include "system/file_system.h"

// "2026-12-16T13:05:02.123Z".
std::string IsoUtc(std::chrono::system_clock::time_point instant);

// The last-write time of a file as local time with its offset under the current zone,
// "2026-12-15T19:22:42+01:00". Empty when the time or the zone cannot be had.
std::string IsoLocalFileTime(FileSystem& files, const std::wstring& path);

// The clock time of instant in the current zone, "10:02:13"; in UTC ("10:02:13 UTC") when the
// zone cannot be had.
std::string LocalClockTime(FileSystem& files, std::chrono::system_clock::time_point instant);
