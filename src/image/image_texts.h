#pragma once
// The texts the "Source file info" group shows for an image file.

#include <cstddef>
#include <cstdint>
#include <string>

#include "system/file_time.h"

// Images shorter than this show no header.
constexpr std::size_t kImageHeaderSize = 16;
// Shown for each text when the file cannot be opened (and for a time that cannot be had).
constexpr wchar_t kNoFileText[] = L"--";

// REQUIRES: at least kImageHeaderSize bytes.
// "%d.%d": byte 5 (major), then byte 4 (minor).
std::wstring FileRevisionText(const std::uint8_t* image);
// "%d": bytes 10 and 11, low byte first.
std::wstring FileBuildText(const std::uint8_t* image);

// "%4d-%02d-%02d, %02d:%02d:%02d" of local year, month, day, hour, minute, second.
std::wstring FileTimeText(const CalendarTime& local);
